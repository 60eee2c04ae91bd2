// Running JavaScript in a web view and looking at what came back, in the manner of
// WebKit's own WebViewTest: run, wait for the answer, then check its type and value.
#pragma once

#include "framework/webkit/webkit_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "environment.h"
#include "gtk_refs.h"

namespace e2e {

using Json = nlohmann::json;

// A script's result: a value, or the exception (or time-out) that came instead.
class JsValue {
 public:
  JsValue() = default;
  JsValue(fw::gio::GRef<JSCValue> value, std::string error);

  bool ok() const { return static_cast<bool>(value_); }
  const std::string& error() const { return error_; }

  bool is_undefined() const { return ok() && jsc_value_is_undefined(value_.get()); }
  bool is_null() const { return ok() && jsc_value_is_null(value_.get()); }
  bool is_string() const { return ok() && jsc_value_is_string(value_.get()); }
  bool is_number() const { return ok() && jsc_value_is_number(value_.get()); }
  bool is_boolean() const { return ok() && jsc_value_is_boolean(value_.get()); }
  bool is_object() const { return ok() && jsc_value_is_object(value_.get()); }

  std::string to_string() const;
  double to_number() const { return ok() ? jsc_value_to_double(value_.get()) : 0; }
  bool to_boolean() const { return ok() && jsc_value_to_boolean(value_.get()); }
  // The value through JSON.stringify; discarded when it has no JSON form.
  Json to_json() const;
  // For failure messages.
  std::string describe() const;

 private:
  fw::gio::GRef<JSCValue> value_;
  std::string error_;
};

// Evaluates `script` in the web view's main frame (in `world` when given) and waits.
JsValue run_js(WebKitWebView* view, std::string_view script, const char* world = nullptr,
               std::chrono::milliseconds timeout = kWait);

// Runs `body` as the body of an async function and waits for the promise it returns:
//   call_js(view, "return await window.__TARNWICK__.invoke('echo', {})")
JsValue call_js(WebKitWebView* view, std::string_view body, const char* world = nullptr,
                std::chrono::milliseconds timeout = kWait);

// The colour at (x, y) of what the view shows, from WebKit's own snapshot of it.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
std::optional<Rgb> snapshot_pixel(WebKitWebView* view, int x, int y);

// Typed checks with the value shown on failure.
::testing::AssertionResult IsString(const JsValue& value, std::string_view expected);
::testing::AssertionResult IsNumber(const JsValue& value, double expected);
::testing::AssertionResult IsBoolean(const JsValue& value, bool expected);
::testing::AssertionResult IsUndefined(const JsValue& value);
::testing::AssertionResult IsJson(const JsValue& value, const Json& expected);
// The script threw (or its promise rejected) with a text containing `part`.
::testing::AssertionResult Threw(const JsValue& value, std::string_view part);

// Has the page ask the app to connect to `address`, as the Connect page's form does. The
// call runs once the script has answered: the window then leaves the page, and the page's
// process may end before another answer could come back.
::testing::AssertionResult page_sets_server(WebKitWebView* view, const std::string& address);

}  // namespace e2e
