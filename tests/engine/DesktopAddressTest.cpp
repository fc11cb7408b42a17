/*
 * Checks how links are turned into addresses the desktop can open: store links become https store
 * pages, web addresses pass through unchanged, and the refused links give an empty string.
 */
#include <gtest/gtest.h>

#include "platform/desktop/SdlPlatform.h"

TEST(DesktopAddress, StoreLinksOpenTheStorePageOfTheSamePackage) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"market://details?id=com.kestrel.ornamo", "https://play.google.com/store/apps/details?id=com.kestrel.ornamo"},
        {"market://search?q=pub:Tollwick", "https://play.google.com/store/search?q=pub:Tollwick"},
        {"https://example.org/page", "https://example.org/page"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        // A package id that would change the address, and schemes that run things, are not opened.
        {"market://details?id=com.x&y=1", ""},
        {"market://details?id=", ""},
        {"market://search?q=pub:Tollwick&x=1", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
    };
    // Prints the input on failure, because several rows share the same empty result.
    for (const Case& c : cases) EXPECT_EQ(engine::DesktopAddress(c.in), c.out) << c.in;
}
