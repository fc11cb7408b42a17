// The manual pages of the packages (dist/ornamo.6, dist/ornamo-db.1, dist/ornamo-verify.1) name exactly the options
// that --help lists, and the game's page carries the version the program reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

std::string ManPage(const std::string& name) {
    std::ifstream in(std::string(ORNAMO_SOURCE_DIR) + "/dist/" + name);
    std::stringstream text;
    text << in.rdbuf();
    // roff writes a minus sign as "\-".
    return std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
}

std::set<std::string> Options(const std::string& text) {
    std::set<std::string> found;
    const std::regex option(R"(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

TEST(ManPage, NamesExactlyTheOptionsOfHelp) {
    struct Case {
        const char* program;
        const char* page;
        size_t options;  // at least, so that a help that was not read fails
    };
    for (const Case& c : {Case{ORNAMO_BINARY, "ornamo.6", 5}, Case{ORNAMO_DB_BINARY, "ornamo-db.1", 5},
                          Case{ORNAMO_VERIFY_BINARY, "ornamo-verify.1", 3}}) {
        SCOPED_TRACE(c.page);
        const std::set<std::string> help = Options(Output(std::string("'") + c.program + "' --help"));
        const std::string page = ManPage(c.page);
        ASSERT_FALSE(page.empty());
        EXPECT_GE(help.size(), c.options);
        // Every option has an entry of its own in the OPTIONS section.
        const std::string options = page.substr(page.find(".SH OPTIONS"));
        std::set<std::string> entries;
        const std::regex entry(R"(\n\.TP\n\.BI? (--[a-z][a-z-]*))");
        for (auto it = std::sregex_iterator(options.begin(), options.end(), entry); it != std::sregex_iterator(); ++it)
            entries.insert((*it)[1].str());
        EXPECT_EQ(entries, help);
        EXPECT_EQ(Options(page), help);
    }
}

TEST(ManPage, GamePageCarriesTheProgramsVersion) {
    std::string version = Output(std::string("'") + ORNAMO_BINARY + "' --version");
    ASSERT_EQ(version.rfind("ornamo ", 0), 0u) << version;
    version = version.substr(7, version.find('\n') - 7);
    for (const char* page : {"ornamo.6", "ornamo-db.1", "ornamo-verify.1"}) {
        const std::string text = ManPage(page);
        EXPECT_NE(text.find("\"Ornamo " + version + "\""), std::string::npos) << page;
    }
}

}  // namespace
