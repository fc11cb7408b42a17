/*
 * Checks how changes to preferences travel from one tab's store to another's. A change is recorded
 * with its rule as it is made, the list is encoded into texts, each text is read back, and the
 * result is applied to a second store. The cases cover exact round trips, the effect of each rule
 * on a store that already holds something, refusal of malformed texts, and the splitting of a long
 * list. SameList and RoundTrip carry the comparisons.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/MemoryPrefs.h"
#include "engine/PrefsChanges.h"

namespace {

using engine::PrefsChange;
using engine::PrefsChangeLimits;
using engine::PrefsChangeList;
using engine::PrefsValue;
using Rule = PrefsChange::Rule;

// NaN is unequal to itself, so two NaN floats are matched by hand. All else uses the variant's own
// comparison, which also demands the same type: the integer 1 and the float 1.0f differ.
bool SameValue(const PrefsValue& a, const PrefsValue& b) {
    const float* x = std::get_if<float>(&a);
    const float* y = std::get_if<float>(&b);
    if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
    return a == b;
}

// Walks both lists in step, which needs equal lists to iterate in the same order. The size check
// comes first so that j can't run past its end.
bool SameList(const PrefsChangeList& a, const PrefsChangeList& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.rule != j->second.rule) return false;
        // A deletion has no meaningful value, so whatever its slot holds is ignored.
        if (i->second.rule != Rule::Delete && !SameValue(i->second.value, j->second.value)) return false;
    }
    return true;
}

// One text of the list, read back.
std::optional<PrefsChangeList> RoundTrip(const PrefsChangeList& list) {
    // An empty list encodes to no text and a long one to several; both give nullopt here, so
    // callers pass a list that is not empty and fits one text.
    const std::vector<std::string> texts = engine::EncodePrefsChanges(list);
    if (texts.size() != 1) return std::nullopt;
    return engine::ReadPrefsChanges(texts[0]);
}

TEST(PrefsChangesTest, EveryKindOfChangeReadsBackAsWritten) {
    // Picks values that a text form easily loses: the ends of the integer range, floats that JSON
    // numbers can't express (NaN and the infinities), the smallest and largest floats, quotes,
    // backslashes and control characters. The explicit lengths 7 and 3 keep the embedded zero
    // bytes, at which a plain literal would be cut off. An empty key is a key like the others.
    const PrefsChangeList list = {
        {"best", {Rule::Raise, 1200}},
        {"rate_review", {Rule::Add, -3}},
        {"owed", {Rule::Settle, INT_MAX}},
        {"coin", {Rule::Set, INT_MIN}},
        {"volume", {Rule::Set, 0.1f}},
        {"tiny", {Rule::Set, std::numeric_limits<float>::denorm_min()}},
        {"huge", {Rule::Set, -std::numeric_limits<float>::max()}},
        {"nan", {Rule::Set, std::numeric_limits<float>::quiet_NaN()}},
        {"inf", {Rule::Set, std::numeric_limits<float>::infinity()}},
        {"-inf", {Rule::Set, -std::numeric_limits<float>::infinity()}},
        {"name", {Rule::Set, std::string("Åsa \"the\" \\ 名前\n\x01")}},
        {"empty", {Rule::Set, std::string()}},
        {std::string("nul\0key", 7), {Rule::Set, std::string("a\0b", 3)}},
        {"", {Rule::Delete, 0}},
        {"gone", {Rule::Delete, 0}},
    };
    const std::optional<PrefsChangeList> read = RoundTrip(list);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(SameList(*read, list));
    // Exact equality is meant: the written digits must lead back to the same float, although 0.1
    // has no exact binary form.
    EXPECT_EQ(std::get<float>(read->at("volume").value), 0.1f);

    // Nothing changed: no text at all.
    EXPECT_TRUE(engine::EncodePrefsChanges({}).empty());
}

// A change made in one tab (on its store, recorded), then told to a tab whose store holds
// `other` under the key: what that store holds afterwards.
struct RuleCase {
    // Shown with a failure, through SCOPED_TRACE.
    const char* name;
    std::function<void(engine::Prefs&)> other;  // the other tab's store before it hears
    std::function<void(engine::Prefs&)> made;   // what this tab does to key "k"
    // Runs on the other tab's store once the changes have been applied to it.
    std::function<void(const engine::Prefs&)> expect;
};

// A store whose calls are recorded, as the browser's store records its own.
class Recording {
public:
    engine::Prefs& prefs() { return *store_; }
    PrefsChangeList list;

    // The recorder lives for this call alone, while the store and the list stay, so a second Do
    // would add to the same list.
    void Do(const std::function<void(engine::Prefs&)>& made) {
        // Every call of `made` goes through Record; the recorder sees what each left.
        RecordingPrefs recorder(*store_, list);
        made(recorder);
    }

private:
    // Passes reads straight to the store and sends each write through Keep with the rule it stands
    // for. It holds references, so the store and the list must outlive it.
    class RecordingPrefs final : public engine::Prefs {
    public:
        RecordingPrefs(engine::MemoryPrefs& store, PrefsChangeList& list) : store_(store), list_(list) {}
        bool HasKey(std::string_view k) const override { return store_.HasKey(k); }
        int GetInt(std::string_view k, int d) const override { return store_.GetInt(k, d); }
        float GetFloat(std::string_view k, float d) const override { return store_.GetFloat(k, d); }
        std::string GetString(std::string_view k, std::string_view d) const override { return store_.GetString(k, d); }
        bool SaveNow() override { return store_.Save(); }
        int SaveCount() const override { return store_.SaveCount(); }
        void SetInt(std::string_view k, int v) override { Keep(k, {Rule::Set, v}, [&] { store_.SetInt(k, v); }); }
        void SetFloat(std::string_view k, float v) override {
            Keep(k, {Rule::Set, v}, [&] { store_.SetFloat(k, v); });
        }
        void SetString(std::string_view k, std::string_view v) override {
            Keep(k, {Rule::Set, std::string(v)}, [&] { store_.SetString(k, v); });
        }
        // The 0 merely fills the value slot of a deletion.
        void DeleteKey(std::string_view k) override { Keep(k, {Rule::Delete, 0}, [&] { store_.DeleteKey(k); }); }
        void RaiseInt(std::string_view k, int v) override { Keep(k, {Rule::Raise, v}, [&] { store_.RaiseInt(k, v); }); }
        void AddInt(std::string_view k, int v) override { Keep(k, {Rule::Add, v}, [&] { store_.AddInt(k, v); }); }
        void SettleInt(std::string_view k, int v) override {
            Keep(k, {Rule::Settle, v}, [&] { store_.SettleInt(k, v); });
        }

    private:
        // Makes the change on the store first and records it second, so that Find gives the value
        // the call left behind. For AddInt 1, SetInt 7, AddInt 2 on an empty store the values are
        // 1, 7 and 9: the last call hands over the addition of 2 together with the 9.
        void Keep(std::string_view k, PrefsChange change, const std::function<void()>& call) {
            call();
            engine::RecordPrefsChange(list_, k, std::move(change), store_.Find(k));
        }
        engine::MemoryPrefs& store_;
        PrefsChangeList& list_;
    };

    // Starts empty, whatever the other tab's store holds, so a case shows what the change itself
    // carries.
    std::unique_ptr<engine::MemoryPrefs> store_ = std::make_unique<engine::MemoryPrefs>();
};

// Each case makes its change on an empty store, sends the recorded list through its text form, and
// applies it to a store prepared by `other`. The two stores differ on purpose: passing on this
// tab's resulting value instead of the rule would give wrong results in several cases.
TEST(PrefsChangesTest, ATabThatHearsAChangeMakesItByItsRule) {
    const auto nothing = [](engine::Prefs&) {};
    const std::vector<RuleCase> cases = {
        {"a raise below the stored best changes nothing", [](auto& p) { p.SetInt("k", 900); },
         [](auto& p) { p.RaiseInt("k", 700); }, [](const auto& p) { EXPECT_EQ(p.GetInt("k"), 900); }},
        {"a raise above it raises it", [](auto& p) { p.SetInt("k", 900); }, [](auto& p) { p.RaiseInt("k", 1100); },
         [](const auto& p) { EXPECT_EQ(p.GetInt("k"), 1100); }},
        {"a raise of an absent key sets it", nothing, [](auto& p) { p.RaiseInt("k", 5); },
         [](const auto& p) { EXPECT_EQ(p.GetInt("k"), 5); }},
        {"a raise leaves a string alone", [](auto& p) { p.SetString("k", "text"); },
         [](auto& p) { p.RaiseInt("k", 5); }, [](const auto& p) { EXPECT_EQ(p.GetString("k"), "text"); }},
        {"additions add to what the other tab counted", [](auto& p) { p.SetInt("k", 3); },
         [](auto& p) {
             // This tab ends at 2 and the other holds 3. Adding both gives 5, where copying this
             // tab's value would give 2.
             p.AddInt("k", 1);
             p.AddInt("k", 1);
         },
         [](const auto& p) { EXPECT_EQ(p.GetInt("k"), 5); }},
        {"an addition stops at the largest integer", [](auto& p) { p.SetInt("k", INT_MAX - 1); },
         [](auto& p) { p.AddInt("k", 5); }, [](const auto& p) { EXPECT_EQ(p.GetInt("k"), INT_MAX); }},
        {"a settling removes a debt up to its value", [](auto& p) { p.SetInt("k", 40); },
         [](auto& p) { p.SettleInt("k", 40); }, [](const auto& p) { EXPECT_FALSE(p.HasKey("k")); }},
        {"a settling keeps a higher debt", [](auto& p) { p.SetInt("k", 41); }, [](auto& p) { p.SettleInt("k", 40); },
         [](const auto& p) { EXPECT_EQ(p.GetInt("k"), 41); }},
        {"a set replaces whatever was there", [](auto& p) { p.SetString("k", "old"); },
         [](auto& p) { p.SetFloat("k", 0.75f); }, [](const auto& p) { EXPECT_EQ(p.GetFloat("k"), 0.75f); }},
        {"a deletion removes the key", [](auto& p) { p.SetInt("k", 1); }, [](auto& p) { p.DeleteKey("k"); },
         [](const auto& p) { EXPECT_FALSE(p.HasKey("k")); }},
        {"a set after an addition is told as the set", [](auto& p) { p.SetInt("k", 100); },
         [](auto& p) {
             // The set cuts the link to the old value, so the later addition folds into it: 7 + 2
             // = 9. Told as additions, the changes would leave the other tab above 100.
             p.AddInt("k", 1);
             p.SetInt("k", 7);
             p.AddInt("k", 2);
         },
         [](const auto& p) { EXPECT_EQ(p.GetInt("k"), 9); }},
        {"two raises are told as one to the higher", [](auto& p) { p.SetInt("k", 40); },
         [](auto& p) {
             // The second, lower raise must not replace the first. If 30 were told, the other
             // tab's 40 would stay instead of becoming 50.
             p.RaiseInt("k", 50);
             p.RaiseInt("k", 30);
         },
         [](const auto& p) { EXPECT_EQ(p.GetInt("k"), 50); }},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recording mine;
        mine.Do(c.made);
        auto other = engine::MakeMemoryPrefs();
        c.other(*other);
        // Every case records at least one change, so there is a text to read.
        const std::optional<PrefsChangeList> heard = RoundTrip(mine.list);
        ASSERT_TRUE(heard.has_value());
        // The other store must be filled before this, since raising, adding and settling depend on
        // what it holds.
        engine::ApplyPrefsChanges(*heard, *other);
        c.expect(*other);
    }
}

// Find reports the stored type as well as the value, without a default to hide an absent key.
TEST(PrefsChangesTest, ReadingAValueGivesItsType) {
    auto prefs = std::make_unique<engine::MemoryPrefs>();
    prefs->SetInt("i", 1);
    prefs->SetFloat("f", 1.0f);
    prefs->SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    prefs->SetString("s", "1");
    prefs->SetString("empty", "");
    // The variant comparison checks the type too: an integer 1 would fail the float line below.
    EXPECT_EQ(prefs->Find("i"), std::optional<PrefsValue>(1));
    EXPECT_EQ(prefs->Find("f"), std::optional<PrefsValue>(1.0f));
    // NaN can't be compared with EXPECT_EQ, so its type and its value are checked apart.
    const auto nan = prefs->Find("nan");
    ASSERT_TRUE(nan && std::holds_alternative<float>(*nan));
    EXPECT_TRUE(std::isnan(std::get<float>(*nan)));
    EXPECT_EQ(prefs->Find("s"), std::optional<PrefsValue>(std::string("1")));
    // A stored empty string is a value, unlike the absent key below, which gives nullopt.
    EXPECT_EQ(prefs->Find("empty"), std::optional<PrefsValue>(std::string()));
    EXPECT_EQ(prefs->Find("absent"), std::nullopt);
}

// A single bad entry must cost the whole text: the reader returns nullopt, never the entries it
// could understand.
TEST(PrefsChangesTest, AnythingMalformedOrBeyondTheLimitsIsRefusedWhole) {
    // One byte over the limit, as is the string below, so a check that is off by one shows.
    const std::string longKey(PrefsChangeLimits::MAX_KEY_BYTES + 1, 'k');
    const std::string longString(PrefsChangeLimits::MAX_STRING_BYTES + 1, 's');
    std::string tooMany = "{\"v\":1,\"c\":[";
    // The loop includes its upper bound and so writes MAX_CHANGES + 1 entries. The keys differ, so
    // the text isn't refused for a repeated key instead.
    for (std::size_t i = 0; i <= PrefsChangeLimits::MAX_CHANGES; ++i)
        tooMany += (i ? ",[\"k" : "[\"k") + std::to_string(i) + "\",\"a\",1]";
    tooMany += "]}";
    // The string alone is as long as a whole text may be, so with the wrapping around it the text
    // exceeds the limit.
    std::string tooLong = "{\"v\":1,\"c\":[[\"k\",\"s\",\"" + std::string(PrefsChangeLimits::MAX_TEXT_BYTES, ' ') + "\"]]}";
    const std::string good = "[\"best\",\"r\",10]";
    // Puts the bad entry after a good one, so a reader that kept what it had read so far would
    // return a list and fail the test.
    const auto with = [&](const std::string& entry) { return "{\"v\":1,\"c\":[" + good + "," + entry + "]}"; };
    // The integer cases sit right beside the range: 2147483648 is INT_MAX + 1 and -2147483649 is
    // INT_MIN - 1, while 18446744073709551615 doesn't fit a signed 64-bit integer either.
    // Repeating the good entry gives the same key twice. The 100000 brackets would exhaust the
    // stack of a reader that recursed without a limit.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"empty", ""},
        {"not JSON", "best=10"},
        {"cut short", "{\"v\":1,\"c\":[[\"best\",\"r\",10]"},
        {"null", "null"},
        {"a bare list", "[" + good + "]"},
        {"no version", "{\"c\":[" + good + "]}"},
        {"another version", "{\"v\":2,\"c\":[" + good + "]}"},
        {"a version as text", "{\"v\":\"1\",\"c\":[" + good + "]}"},
        {"a key besides", "{\"v\":1,\"c\":[" + good + "],\"x\":0}"},
        {"changes not a list", "{\"v\":1,\"c\":{}}"},
        {"an entry not a list", with("{\"k\":1}")},
        {"an entry of one", with("[\"k\"]")},
        {"a key not text", with("[5,\"i\",1]")},
        {"an op not text", with("[\"k\",1,1]")},
        {"an unknown op", with("[\"k\",\"x\",1]")},
        {"a deletion with a value", with("[\"k\",\"d\",1]")},
        {"a raise without a value", with("[\"k\",\"r\"]")},
        {"an entry of four", with("[\"k\",\"i\",1,2]")},
        {"an int that is a fraction", with("[\"k\",\"i\",1.5]")},
        {"an int above the range", with("[\"k\",\"a\",2147483648]")},
        {"an int below the range", with("[\"k\",\"r\",-2147483649]")},
        {"a huge unsigned int", with("[\"k\",\"t\",18446744073709551615]")},
        {"an int as text", with("[\"k\",\"i\",\"1\"]")},
        {"a float beyond the float range", with("[\"k\",\"f\",1e300]")},
        {"a float named otherwise", with("[\"k\",\"f\",\"NaN\"]")},
        {"a float as null", with("[\"k\",\"f\",null]")},
        {"a string set to a number", with("[\"k\",\"s\",1]")},
        {"a key twice", with(good)},
        {"a key too long", with("[\"" + longKey + "\",\"i\",1]")},
        {"a string too long", with("[\"k\",\"s\",\"" + longString + "\"]")},
        {"too many changes", tooMany},
        {"a text too long", tooLong},
        {"nested deeper than a list", with("[\"k\",\"s\",[[[[1]]]]]")},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']')},
        {"not UTF-8", with("[\"k\",\"s\",\"\xff\xfe\"]")},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        EXPECT_EQ(engine::ReadPrefsChanges(text), std::nullopt);
    }
    // The same good entry on its own is taken: the cases above fail for what they add.
    const auto alone = engine::ReadPrefsChanges("{\"v\":1,\"c\":[" + good + "]}");
    ASSERT_TRUE(alone.has_value());
    EXPECT_TRUE(SameList(*alone, {{"best", {Rule::Raise, 10}}}));
    // An empty list is a valid text, and the order of the two outer keys doesn't matter.
    EXPECT_TRUE(engine::ReadPrefsChanges("{\"c\":[],\"v\":1}").has_value());
}

// Builds a list too big for one text and checks that the texts together tell each change that can
// be told, exactly once.
TEST(PrefsChangesTest, ALongListIsToldInTextsWithinTheLimits) {
    PrefsChangeList list;
    for (int i = 0; i < 600; ++i) list.emplace("count" + std::to_string(i), PrefsChange{Rule::Add, i});
    // Strings of control characters, each written six times as long as it is.
    for (int i = 0; i < 12; ++i)
        list.emplace("big" + std::to_string(i),
                     PrefsChange{Rule::Set, std::string(PrefsChangeLimits::MAX_STRING_BYTES, '\x01')});
    // A change that no text can hold is left out; the rest are told.
    list.emplace("not-utf8", PrefsChange{Rule::Set, std::string("\xc3")});
    // The byte 0xC3 above opens a two-byte UTF-8 sequence that never ends; this key is one byte
    // too long. Neither may spoil the text its neighbours are in.
    list.emplace(std::string(PrefsChangeLimits::MAX_KEY_BYTES + 1, 'k'), PrefsChange{Rule::Add, 1});

    const std::vector<std::string> texts = engine::EncodePrefsChanges(list);
    ASSERT_GE(texts.size(), 4u);
    PrefsChangeList heard;
    for (const std::string& text : texts) {
        EXPECT_LE(text.size(), PrefsChangeLimits::MAX_TEXT_BYTES);
        const std::optional<PrefsChangeList> one = engine::ReadPrefsChanges(text);
        ASSERT_TRUE(one.has_value());
        // emplace reports false for a key already heard, so a change told in two texts fails here.
        for (const auto& [key, change] : *one) EXPECT_TRUE(heard.emplace(key, change).second) << key;
    }
    // Takes the two untellable changes out of the expectation; what is left must match in full.
    list.erase("not-utf8");
    list.erase(std::string(PrefsChangeLimits::MAX_KEY_BYTES + 1, 'k'));
    EXPECT_TRUE(SameList(heard, list));
}

}  // namespace
