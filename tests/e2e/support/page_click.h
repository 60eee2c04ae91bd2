// A click on an element of a page, as a person makes it: real input at the element's middle,
// and the test goes on only once the page has seen the click.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "framework/webkit/webkit_api.h"

namespace e2e {

// Clicks the middle of the element `selector` of `view`'s page, or of the page of the frame
// `frame` (a selector in the top page) when one is given. Fails when there is no such
// element or the click never reaches the page.
::testing::AssertionResult click_element(WebKitWebView* view, const std::string& selector,
                                         const std::string& frame = {});

}  // namespace e2e
