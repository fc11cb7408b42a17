// Feeds arbitrary bytes to the local database server's request readers: the
// address path, the query parameters, and a query run over a tree.
// Input: a path line, then "name=value" lines, then a blank line, then the tree as JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DbQuery.h"

// Splits the input into path, parameters and tree, then runs the query at the node the path names.
// Refusals by DbError are normal; a trap means an answer of the wrong kind or over its limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t blank = input.find("\n\n");
    const std::string_view head = input.substr(0, blank);
    const std::string_view tree = blank == std::string_view::npos ? std::string_view() : input.substr(blank + 2);

    std::vector<std::string_view> lines;
    // The <= lets an empty head still give one empty line. For "/a\nx=1" the first line ends at 2,
    // the next starts at 3 and runs to the end.
    for (size_t start = 0; start <= head.size();) {
        const size_t end = head.find('\n', start);
        lines.push_back(head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A refused path leaves this empty, and the parameters and tree are still tried.
    ornamodb::Path path;
    try {
        path = ornamodb::ParsePath(lines.empty() ? std::string_view() : lines[0]);
    } catch (const ornamodb::DbError&) {
    }
    std::vector<std::pair<std::string, std::string>> params;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Splits at the first '=' only: "a=b=c" gives "a" and "b=c", while a line without one is
        // all name with an empty value.
        const size_t eq = lines[i].find('=');
        params.emplace_back(std::string(lines[i].substr(0, eq)),
                            eq == std::string_view::npos ? std::string() : std::string(lines[i].substr(eq + 1)));
    }
    try {
        const ornamodb::Query query = ornamodb::ParseQuery(params);
        ornamodb::Json root = ornamodb::Json::parse(tree, nullptr, false);
        if (root.is_discarded()) return 0;
        ornamodb::CheckValue(root, 0);
        const ornamodb::Json* node = ornamodb::Find(root, path);
        if (node && query.Filters()) {
            const ornamodb::Json answer = ornamodb::RunQuery(*node, query);
            if (!answer.is_null() && !answer.is_object()) __builtin_trap();
            // A null answer has size 0, so it passes both limits.
            if (query.limitToFirst && answer.size() > static_cast<size_t>(*query.limitToFirst)) __builtin_trap();
            if (query.limitToLast && answer.size() > static_cast<size_t>(*query.limitToLast)) __builtin_trap();
        }
        (void)ornamodb::Put(root, path, ornamodb::Json::parse(R"({"a":{"b":null},"c":1})"));
    } catch (const ornamodb::DbError&) {
    }
    return 0;
}
