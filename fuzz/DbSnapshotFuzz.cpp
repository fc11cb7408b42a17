// Feeds arbitrary bytes to the local database server's snapshot reader, of either format
// (with checksum or without), as the server loads it: every leaf into a tree, then the
// indexes built and a query made. A snapshot is read whole or refused with DbError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DbQuery.h"
#include "Journal.h"
#include "Tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const ornamodb::Rules rules =
        ornamodb::Rules::Parse(ornamodb::Json::parse(R"({"rules": {"T": {".indexOn": ["Score", ".value"]}}})"));
    // The same bytes as a journal's start: what the server tells of a file it finds.
    const ornamodb::JournalHead head = ornamodb::ReadJournalHead(input);
    if (head.kind == ornamodb::JournalHead::Kind::Marked && head.bytes > size) __builtin_trap();
    size_t leaves = 0;
    try {
        ornamodb::Tree tree(rules);
        uint64_t seq = 0;
        ornamodb::ReadSnapshot(input, seq, [&](ornamodb::Path&& path, std::string&& text) {
            if (text == "null" || text == "{}") throw ornamodb::DbError("empty");
            tree.LoadLeaf(path, std::move(text));
            ++leaves;
        });
        tree.IndexAll();
        std::string out;
        tree.Query({"T"}, ornamodb::ParseQuery({{"orderBy", R"("Score")"}, {"limitToLast", "3"}}), out);
        out.clear();
        tree.Read({}, out);
        // What was read whole writes back to the same leaves, which read again.
        std::string again = ornamodb::SnapshotHeader(seq);
        const size_t start = again.size();
        tree.WriteLeaves(again);
        size_t written = 0;
        for (size_t at = start; at < again.size(); ++at) written += again[at] == '\n';
        ornamodb::EndSnapshot(again, written);
        uint64_t seqAgain = 0;
        ornamodb::ReadSnapshot(again, seqAgain, [](ornamodb::Path&&, std::string&&) {});
        if (seqAgain != seq) __builtin_trap();
    } catch (const ornamodb::DbError&) {
    } catch (const ornamodb::Json::exception&) {
    }
    return 0;
}
