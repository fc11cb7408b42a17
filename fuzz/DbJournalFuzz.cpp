// Feeds arbitrary bytes to the local database server's readers of its own files: as a
// journal (records until the first damaged one, each applied to a tree) and as a snapshot.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DbQuery.h"
#include "Journal.h"
#include "Tree.h"

// The same bytes go through two readers, each filling its own tree over one shared set of rules.
// The journal half has no handler around it, so an exception out of ReadRecords, Write or Read
// ends the run; the snapshot half may refuse by DbError or a JSON exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const ornamodb::Rules rules =
        ornamodb::Rules::Parse(ornamodb::Json::parse(R"({"rules": {"T": {".indexOn": ["Score", ".value"]}}})"));
    {
        ornamodb::Tree tree(rules);
        const size_t valid = ornamodb::ReadRecords(input, [&](ornamodb::JournalRecord&& record) {
            ornamodb::Json value = ornamodb::Json::parse(record.value, nullptr, false);
            // A record whose value is not JSON, or fails CheckValue, is skipped alone; later
            // records are still applied.
            if (value.is_discarded()) return;
            try {
                ornamodb::CheckValue(value, record.path.size());
            } catch (const ornamodb::DbError&) {
                return;
            }
            ornamodb::Normalize(value);
            tree.Write(record.path, value);
        });
        if (valid > size) __builtin_trap();
        std::string out;
        tree.Read({}, out);
    }
    try {
        ornamodb::Tree tree(rules);
        uint64_t seq = 0;
        ornamodb::ReadSnapshot(input, seq, [&](ornamodb::Path&& path, std::string&& text) {
            // Throwing here abandons the whole snapshot, so no leaf holding nothing reaches the
            // tree.
            if (text == "null" || text == "{}") throw ornamodb::DbError("empty");
            tree.LoadLeaf(path, std::move(text));
        });
        // Indexing waits until the last leaf is loaded, and comes before the query that orders by
        // Score.
        tree.IndexAll();
        std::string out;
        tree.Query({"T"}, ornamodb::ParseQuery({{"orderBy", R"("Score")"}, {"limitToLast", "3"}}), out);
    } catch (const ornamodb::DbError&) {
    } catch (const ornamodb::Json::exception&) {
    }
    return 0;
}
