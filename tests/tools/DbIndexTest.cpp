/*
 * Checks the indexed tree and the journal by comparing them with simpler counterparts. Random
 * writes go both to a Tree and to a plain Json model, and each indexed query must give what
 * RunQuery finds by scanning the model. Trees rebuilt with LoadLeaf, with or without writes
 * replayed on top, must answer like the tree that was written directly, once IndexAll has run. The
 * journal and snapshot tests append or build bytes, cut or damage them, and check how much is read
 * back. The random generators have fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DbQuery.h"
#include "Journal.h"
#include "Tree.h"

namespace {

using ornamodb::Json;
using ornamodb::Path;

// T has three indexes, while the nodes below U are indexed by Score alone; the random queries have
// to respect that difference.
const char* RULES = R"({"rules": {"T": {".indexOn": ["Score", "a/b", ".value"]}, "U": {"$g": {".indexOn": "Score"}}}})";

// Random values that cover every rank and its ties: null, booleans, equal numbers in
// both forms, texts, objects (which all rank alike).
Json RandomLeaf(std::mt19937& random) {
    // Values are drawn from tiny ranges so that ties are frequent: -2 to 2 appears as an integer
    // and as a floating-point number, and texts are just a, b or c.
    switch (random() % 9) {
        case 0: return nullptr;
        case 1: return random() % 2 == 0;
        case 2: return static_cast<int>(random() % 5) - 2;
        case 3: return (static_cast<int>(random() % 5) - 2) * 1.0;
        case 4: return 0.5 + static_cast<double>(random() % 3);
        case 5: return std::string(1, static_cast<char>('a' + random() % 3));
        case 6: return Json::array({1, "x"});
        case 7: return Json{{"z", 1}};
        // This is 2^53 + 1, which a double cannot hold: converted to one it becomes
        // 9007199254740992. Comparing or storing it through a double would therefore show.
        default: return Json::parse("9007199254740993");
    }
}

// Keys that look like integers stand beside near misses: 01 has a leading zero and 2147483648 is
// one more than a signed 32-bit integer can hold. The key with a quote has to be escaped wherever
// it is written as JSON.
const std::vector<std::string> KEYS = {"-1", "0", "7", "10", "01", "a", "b", "B", "k\"q", "2147483648"};

// One call in four gives a bare leaf, the others an object of up to three members; a name drawn
// twice replaces its earlier value. Nesting ends at depth 2, where members can only be leaves.
Json RandomRecord(std::mt19937& random, int depth = 0) {
    if (random() % 4 == 0) return RandomLeaf(random);
    Json record = Json::object();
    const int members = static_cast<int>(random() % 4);
    for (int i = 0; i < members; ++i) {
        // Score and a are drawn far more often than any other name because the indexes look at
        // them; the rest are members that ranking should ignore.
        const std::string name = random() % 3 == 0 ? "Score" : random() % 2 ? "a" : KEYS[random() % KEYS.size()];
        if (name == "a" && depth < 2 && random() % 2) {
            // Builds the place that the a/b index reads. The occasional c beside it makes the
            // record larger without touching the indexed value.
            record[name] = Json{{"b", RandomLeaf(random)}};
            if (random() % 3 == 0) record[name]["c"] = RandomRecord(random, depth + 1);
        } else {
            record[name] = depth < 2 && random() % 5 == 0 ? RandomRecord(random, depth + 1) : RandomLeaf(random);
        }
    }
    return record;
}

// Values are produced as JSON text, quotes included, the way ParseQuery takes them. equalTo is
// used without startAt or endAt, and at most one limit is added. A start beyond the end is
// possible and simply has to give the same result on both sides.
std::vector<std::pair<std::string, std::string>> RandomQuery(std::mt19937& random) {
    const char* orders[] = {R"("Score")", R"("a/b")", R"("$value")", R"("$key")"};
    const std::string order = orders[random() % 4];
    std::vector<std::pair<std::string, std::string>> params = {{"orderBy", order}};
    auto bound = [&]() -> std::string {
        // Ordering by key needs a text as its bound, even for a key such as 7, which becomes "7"
        // with its quotes.
        if (order == R"("$key")") return Json(KEYS[random() % KEYS.size()]).dump();
        // Objects and arrays are drawn again until a plain value turns up, since a bound must be
        // one.
        Json value = RandomLeaf(random);
        while (value.is_object() || value.is_array()) value = RandomLeaf(random);
        return value.dump();
    };
    if (random() % 3 == 0) {
        params.emplace_back("equalTo", bound());
    } else {
        if (random() % 2) params.emplace_back("startAt", bound());
        if (random() % 2) params.emplace_back("endAt", bound());
    }
    if (random() % 3 == 0) params.emplace_back("limitToFirst", std::to_string(1 + random() % 4));
    else if (random() % 2) params.emplace_back("limitToLast", std::to_string(1 + random() % 4));
    return params;
}

// The model is the reference: it gets each write too, and queries on it are answered by a scan
// that uses no index. The tree is compared after every fifth write, so index entries must stay
// right through many changes and not only after a fresh build.
TEST(DbIndex, AnswersEqualAPlainScanOnRandomTreesAndQueries) {
    const auto rules = ornamodb::Rules::Parse(Json::parse(RULES));
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        ornamodb::Tree tree(rules);
        Json model;
        for (int step = 0; step < 150; ++step) {
            // Writes of whole records, of members inside them, deletes, and now and then the whole node.
            Path path = {random() % 8 == 0 ? "U" : "T"};
            // The index below U belongs to each child node, so a path there needs one more key
            // before it reaches a record.
            if (path[0] == "U") path.push_back(random() % 2 ? "g1" : "g2");
            // Shape 0 replaces the whole node, 1 and 2 write Score or a inside a record, 3 goes
            // one level deeper to b, 4 writes null as a delete, and 5 to 9 write a whole record.
            const int shape = static_cast<int>(random() % 10);
            Json value;
            if (shape == 0) {
                value = Json::object();
                // Forty draws fall on at most 30 names (10 keys with the endings 0 to 2), so some
                // are drawn twice and the later value stays.
                for (int i = 0; i < 40; ++i) value[KEYS[random() % KEYS.size()] + std::to_string(i % 3)] = RandomRecord(random);
            } else {
                path.push_back(KEYS[random() % KEYS.size()]);
                if (shape <= 3) path.push_back(random() % 2 ? "Score" : "a");
                if (shape == 3) path.push_back("b");
                value = shape == 4 ? Json() : shape <= 3 ? RandomLeaf(random) : RandomRecord(random);
            }
            // Done once, before both writes, so that model and tree receive exactly the same
            // value.
            ornamodb::Normalize(value);
            ornamodb::Put(model, path, value);
            tree.Write(path, value);

            if (step % 5 != 0) continue;
            std::string whole;
            tree.Read({}, whole);
            ASSERT_EQ(Json::parse(whole), model) << "seed " << seed << " step " << step;
            for (int q = 0; q < 8; ++q) {
                const auto params = RandomQuery(random);
                const ornamodb::Query query = ornamodb::ParseQuery(params);
                const Path at = random() % 4 == 0 ? Path{"U", "g1"} : Path{"T"};
                // Below U only Score is indexed, so other child paths and ordering by value are
                // skipped there; ordering by key needs no entry in the rules.
                if (at[0] == "U" && query.order != ornamodb::Query::Order::Key &&
                    !(query.order == ornamodb::Query::Order::Child && query.child == Path{"Score"}))
                    continue;
                const Json* node = ornamodb::Find(model, at);
                // A node that does not exist is expected to answer null, as may happen for U/g1
                // before its first write or after its last record is deleted.
                const Json expected = node ? ornamodb::RunQuery(*node, query) : Json();
                std::string answer;
                tree.Query(at, query, answer);
                std::string label;
                for (const auto& [k, v] : params) label += k + "=" + v + " ";
                ASSERT_EQ(Json::parse(answer), expected) << "seed " << seed << " step " << step << " " << label;
            }
        }
    }
}

// Leaves loaded in key order into a fresh tree, as a start-up reads its snapshot.
void LoadAll(ornamodb::Tree& into, const std::string& leaves) {
    // Each line is a path, a tab and the JSON text of the leaf. Every line, the last one included,
    // must end in a newline, since the scan moves on from that position.
    size_t at = 0;
    while (at < leaves.size()) {
        const size_t end = leaves.find('\n', at), tab = leaves.find('\t', at);
        Path path;
        for (const std::string& key : ornamodb::ParseChildPath(leaves.substr(at, tab - at))) path.push_back(key);
        into.LoadLeaf(path, leaves.substr(tab + 1, end - tab - 1));
        at = end + 1;
    }
}

// A small node is indexed by one thread, a large one by two: both as writes index them.
TEST(DbIndex, LoadedLeavesAreIndexedLikeWrittenOnes) {
    // One tree goes through all writes, the other gets only its final leaves and is indexed at
    // once. Agreement shows that indexing in bulk ranks records just as the single writes did.
    const auto rules = ornamodb::Rules::Parse(Json::parse(RULES));
    for (const int keys : {60, static_cast<int>(ornamodb::Tree::PARALLEL_FROM) + 500}) {
        ornamodb::Tree written(rules);
        std::mt19937 random(3);
        Json model;
        // Every key is written three times: with 60 keys, k5 gets the records of i = 5, 65 and
        // 125. The written tree has to drop two old ranks per key, which the loaded one never saw.
        for (int i = 0; i < keys * 3; ++i) {
            Json record = RandomRecord(random);
            ornamodb::Normalize(record);
            const Path path = {"T", "k" + std::to_string(i % keys)};
            ornamodb::Put(model, path, record);
            written.Write(path, record);
        }
        std::string leaves;
        written.WriteLeaves(leaves);
        ornamodb::Tree loaded(rules);
        LoadAll(loaded, leaves);
        loaded.IndexAll();
        for (const char* order : {R"("Score")", R"("a/b")", R"("$value")"}) {
            // The 7 last records depend on the ranking at the upper end. A limit as large as the
            // node cuts nothing off, so it shows entries that are missing or left over.
            for (const auto& limit : {std::pair<std::string, std::string>{"limitToLast", "7"},
                                      {"limitToFirst", std::to_string(keys)}}) {
                const auto query = ornamodb::ParseQuery({{"orderBy", order}, limit});
                std::string a, b;
                written.Query({"T"}, query, a);
                loaded.Query({"T"}, query, b);
                EXPECT_EQ(Json::parse(a), Json::parse(b)) << keys << " " << order << " " << limit.first;
                // Comparing with the scan as well catches a mistake that both trees would share.
                EXPECT_EQ(Json::parse(b), ornamodb::RunQuery(model["T"], query)) << keys << " " << order;
            }
        }
    }
}

// A start replays the journal's writes over the loaded leaves before anything is indexed:
// changed ranks, deletes, new children and whole new nodes all end up ranked as writes rank them.
TEST(DbIndex, WritesReplayedOverLoadedLeavesAreIndexedOnceLikeWrittenOnes) {
    const auto rules = ornamodb::Rules::Parse(Json::parse(RULES));
    for (const int keys : {60, static_cast<int>(ornamodb::Tree::PARALLEL_FROM) + 500}) {
        std::mt19937 random(11);
        ornamodb::Tree written(rules);
        Json model;
        // Sends one write to the model, to the written tree and, if given, to the loaded one, so
        // the three cannot drift apart. value is taken by copy because Normalize changes it.
        auto write = [&](ornamodb::Tree* also, const Path& path, Json value) {
            ornamodb::Normalize(value);
            ornamodb::Put(model, path, value);
            written.Write(path, value);
            if (also) also->Write(path, value);
        };
        for (int i = 0; i < keys; ++i) write(nullptr, {"T", "k" + std::to_string(i)}, RandomRecord(random));
        std::string leaves;
        written.WriteLeaves(leaves);
        ornamodb::Tree loaded(rules);
        LoadAll(loaded, leaves);
        // The journal: new scores, deleted records, new records, a member set inside a record,
        // and a node that did not exist.
        for (int i = 0; i < keys / 2; ++i) {
            // The range goes 20 beyond the loaded keys: with 60 of them, k60 to k79 are new
            // records, and a delete may also hit a key that does not exist.
            const std::string key = "k" + std::to_string(random() % static_cast<unsigned>(keys + 20));
            switch (random() % 5) {
                case 0: write(&loaded, {"T", key}, Json()); break;
                case 1: write(&loaded, {"T", key, "Score"}, RandomLeaf(random)); break;
                case 2: write(&loaded, {"T", key, "a", "b"}, RandomLeaf(random)); break;
                // U was not among the loaded leaves, so its nodes arise during the replay. Scores
                // from 0 to 6 repeat, which makes ties among the last three likely.
                case 3: write(&loaded, {"U", "g" + std::to_string(i % 3), key}, Json{{"Score", i % 7}}); break;
                default: write(&loaded, {"T", key}, RandomRecord(random)); break;
            }
        }
        // Must come after the replay and before the first query on this tree: the writes above
        // reach it while it has no indexes yet.
        loaded.IndexAll();
        std::string a, b;
        written.Read({}, a);
        loaded.Read({}, b);
        ASSERT_EQ(Json::parse(a), Json::parse(b)) << keys;
        for (const char* order : {R"("Score")", R"("a/b")", R"("$value")"}) {
            // T can hold at most keys + 20 records, so this limit lets every indexed record
            // through.
            const auto query = ornamodb::ParseQuery({{"orderBy", order}, {"limitToFirst", std::to_string(keys + 20)}});
            std::string x, y;
            written.Query({"T"}, query, x);
            loaded.Query({"T"}, query, y);
            EXPECT_EQ(Json::parse(x), Json::parse(y)) << keys << " " << order;
            EXPECT_EQ(Json::parse(y), ornamodb::RunQuery(model["T"], query)) << keys << " " << order;
        }
        const auto byScore = ornamodb::ParseQuery({{"orderBy", R"("Score")"}, {"limitToLast", "3"}});
        std::string x, y;
        written.Query({"U", "g1"}, byScore, x);
        loaded.Query({"U", "g1"}, byScore, y);
        EXPECT_EQ(Json::parse(x), Json::parse(y)) << keys;
        // Indexed once: a later write keeps the indexes as a written tree does.
        write(&loaded, {"T", "k1", "Score"}, 424242);
        // k1 was given a new score after IndexAll, so its entry had to be moved in a finished
        // index; asking for the single highest record compares the two trees at that end.
        const auto top = ornamodb::ParseQuery({{"orderBy", R"("Score")"}, {"limitToLast", "1"}});
        std::string p, q;
        written.Query({"T"}, top, p);
        loaded.Query({"T"}, top, q);
        EXPECT_EQ(Json::parse(p), Json::parse(q)) << keys;
    }
}

// A leaf that is not JSON stops the start whichever thread reads it.
TEST(DbIndex, AnUnreadableLeafInALargeNodeStopsTheLoad) {
    const auto rules = ornamodb::Rules::Parse(Json::parse(RULES));
    const int keys = static_cast<int>(ornamodb::Tree::PARALLEL_FROM) * 2;
    // The bad leaf is placed first, just past the middle and last, so that work divided between
    // threads meets it in different shares.
    for (const int bad : {0, keys / 2 + 1, keys - 1}) {
        ornamodb::Tree loaded(rules);
        for (int i = 0; i < keys; ++i) {
            char key[16];
            // Leaves have to arrive in key order. Padded with zeros, k000009 comes before k000010,
            // whereas k9 would sort after k10.
            std::snprintf(key, sizeof key, "k%06d", i);
            // The bad text lacks its closing brace. LoadLeaf is expected to take it without
            // complaint; only IndexAll may throw, and that has to reach the calling thread.
            loaded.LoadLeaf({"T", key}, i == bad ? "{\"Score\": 1" : R"({"Score": 1})");
        }
        EXPECT_ANY_THROW(loaded.IndexAll()) << "the unreadable leaf at " << bad;
    }
}

// Three records are appended to one string, and the sizes noted in between give the exact borders
// for the cuts. The second has an empty path, which stands for a write at the root.
TEST(DbJournal, RecordsReadBackUntilATornOrDamagedTail) {
    std::string bytes;
    ornamodb::AppendRecord(bytes, 1, {"Leaderboard", "a"}, R"({"Score":1})");
    const size_t first = bytes.size();
    ornamodb::AppendRecord(bytes, 2, {}, "null");
    const size_t second = bytes.size();
    ornamodb::AppendRecord(bytes, 3, {"x"}, R"("\u00e9")");
    // Collects the records and, if asked, hands out the length up to which the bytes were valid.
    auto count = [](std::string_view in, size_t* valid = nullptr) {
        std::vector<ornamodb::JournalRecord> seen;
        const size_t end = ornamodb::ReadRecords(in, [&](ornamodb::JournalRecord&& r) { seen.push_back(std::move(r)); });
        if (valid) *valid = end;
        return seen;
    };
    const auto all = count(bytes);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].path, (Path{"Leaderboard", "a"}));
    EXPECT_EQ(all[0].value, R"({"Score":1})");
    EXPECT_EQ(all[1].path, Path{});
    EXPECT_EQ(all[2].seq, 3u);
    // Cut at every byte: only whole records come back, and the valid length says where to cut.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        size_t valid = 0;
        // A record counts only once its last byte is there: a cut at first - 1 gives none, a cut
        // at first gives one, and a cut at second gives two.
        const size_t expected = cut < first ? 0 : cut < second ? 1 : cut < bytes.size() ? 2 : 3;
        EXPECT_EQ(count(std::string_view(bytes).substr(0, cut), &valid).size(), expected) << cut;
        EXPECT_EQ(valid, expected == 0 ? 0 : expected == 1 ? first : expected == 2 ? second : bytes.size());
    }
    // A damaged byte anywhere in the last record drops it and nothing before it.
    for (size_t at = second; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        // The exclusive or always changes the byte, so every position in the record is really
        // damaged, the header included.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
        EXPECT_EQ(count(damaged).size(), 2u) << at;
    }
    EXPECT_EQ(count(bytes + std::string(4096, '\0')).size(), 3u) << "zeros past the end are no record";
}

// Records of many sizes, some alone and some in one group, crossing block boundaries,
// with the journal reopened after a cut in the middle of a block: every kept record
// reads back in order and none is overwritten by a later write.
TEST(DbJournal, AppendsAcrossBlocksAndReopeningKeepEveryRecord) {
    const std::string file = ::testing::TempDir() + "ornamo-db-journal-blocks.journal";
    std::remove(file.c_str());
    std::mt19937 random(5);
    std::vector<std::string> values;
    // Reads the file itself, not the journal object, and returns both the records and the length
    // of their valid part, which the next round needs for reopening.
    auto readBack = [&] {
        std::string bytes;
        EXPECT_TRUE(ornamodb::ReadFile(file, bytes));
        std::vector<ornamodb::JournalRecord> seen;
        const size_t end = ornamodb::ReadRecords(bytes, [&](ornamodb::JournalRecord&& r) { seen.push_back(std::move(r)); });
        return std::make_pair(seen, end);
    };
    uint64_t seq = 0;
    size_t valid = 0;
    for (int round = 0; round < 4; ++round) {
        ornamodb::Journal journal;
        // The first round starts with length 0 and sequence 0. Later ones pass the end of the last
        // valid record and the last number used, so that writing continues exactly there.
        ASSERT_TRUE(journal.Open(file, valid, seq));
        for (int i = 0; i < 120; ++i) {
            // One group in four has five records and a single Sync for them all; the others sync
            // after each record.
            const int group = random() % 4 == 0 ? 5 : 1;
            for (int g = 0; g < group; ++g) {
                // In the third round texts run to 8999 characters, so one record can stretch over
                // several 4096-byte blocks. The letter differs by round, which tells where an
                // overwritten value came from.
                values.push_back(Json(std::string(random() % (round == 2 ? 9000 : 700), static_cast<char>('a' + round))).dump());
                seq = journal.Append({"k", std::to_string(values.size())}, values.back());
            }
            ASSERT_TRUE(journal.Sync(seq));
        }
        // The journal is still open here, so the synced records must already be in the file
        // without the help of a close.
        const auto [seen, end] = readBack();
        ASSERT_EQ(seen.size(), values.size()) << round;
        for (size_t i = 0; i < seen.size(); ++i) {
            // Numbers start at 1 and run on through all rounds; a reopening that restarted or
            // skipped them would fail here.
            EXPECT_EQ(seen[i].seq, i + 1);
            EXPECT_EQ(seen[i].value, values[i]) << i;
        }
        valid = end;
        // A length that is a multiple of 4096 would let the next round begin on a block border,
        // and the case of continuing a partly filled block would go untested.
        ASSERT_NE(valid % 4096, 0u) << "the next round starts inside a block";
    }
    std::remove(file.c_str());
}

TEST(DbJournal, SnapshotsAreReadWholeOrRefused) {
    // The head carries the sequence number, each leaf is a path, a tab and its JSON text, and the
    // last line repeats the number of leaves.
    const std::string good = "#ornamo-db snapshot 1 seq=12\n/a\t1\n/b/c\t\"x\"\n#end 2\n";
    uint64_t seq = 0;
    std::vector<std::pair<Path, std::string>> leaves;
    ornamodb::ReadSnapshot(good, seq, [&](Path&& p, std::string&& t) { leaves.emplace_back(p, t); });
    EXPECT_EQ(seq, 12u);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[1].first, (Path{"b", "c"}));
    EXPECT_EQ(leaves[1].second, "\"x\"");
    // Each text breaks one rule: no final newline, no end line, a sequence that is no number, two
    // leaves announced but one given, a dot in a key, a line without a tab, and a byte after the
    // end. All must be refused with DbError, so that a partial snapshot is not taken for a
    // complete one.
    for (const std::string& bad : {
             good.substr(0, good.size() - 1), good.substr(0, good.size() - 8), std::string("#ornamo-db snapshot 1 seq=x\n#end 0\n"),
             std::string("#ornamo-db snapshot 1 seq=1\n/a\t1\n#end 2\n"), std::string("#ornamo-db snapshot 1 seq=1\n/a.b\t1\n#end 1\n"),
             std::string("#ornamo-db snapshot 1 seq=1\nnope\n#end 1\n"), good + "x"}) {
        EXPECT_THROW(ornamodb::ReadSnapshot(bad, seq, [](Path&&, std::string&&) {}), ornamodb::DbError) << bad;
    }
}

}  // namespace
