/*
 * Runs scripts in a web view and checks what they answer, making WebKit's asynchronous calls look
 * synchronous. run_js and call_js start a call whose callback fills a shared record, wait for that
 * record and return a JsValue with a value or an error text; snapshot_pixel follows the same
 * pattern for a picture of the page. The matchers further down print the actual answer through
 * describe() when they fail.
 */
#include "javascript.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace e2e {
namespace {

using fw::gio::adopt_gref;
using fw::gio::GChars;
using fw::gio::GRef;
using fw::gio::GUniqueOut;

struct Pending {
  bool done = false;
  GRef<JSCValue> value;
  std::string error;
};

// The callback may come after the waiting side gave up, so the state is shared.
using PendingRef = std::shared_ptr<Pending>;

// Giving up does not cancel the call: its callback can still run later and fill a record nobody
// reads. The value is moved out, so a record is good for one wait.
JsValue wait(const PendingRef& pending, std::chrono::milliseconds timeout) {
  if (!run_until([&] { return pending->done; }, timeout))
    return JsValue(nullptr, "no answer from the page in time");
  return JsValue(std::move(pending->value), pending->error);
}

// The message is copied because the error belongs to the callback and ends with it. done is set
// last, once the record is complete.
void finish(PendingRef& pending, GRef<JSCValue> value, const GUniqueOut<GError>& error) {
  pending->value = std::move(value);
  if (error) pending->error = error->message;
  pending->done = true;
}

}  // namespace

JsValue::JsValue(GRef<JSCValue> value, std::string error)
    : value_(std::move(value)), error_(std::move(error)) {}

// A failed call gives the same empty text as an empty string; describe() tells them apart.
std::string JsValue::to_string() const {
  if (!ok()) return {};
  GChars text(jsc_value_to_string(value_.get()));
  return text ? text.get() : "";
}

// Undefined has no JSON form, so it yields a discarded value, as do a failed call and text that
// does not parse (the parser is told not to throw). JSON null stays a real value.
Json JsValue::to_json() const {
  if (!ok() || is_undefined()) return Json(Json::value_t::discarded);
  GChars text(jsc_value_to_json(value_.get(), 0));
  return text ? Json::parse(text.get(), nullptr, false) : Json(Json::value_t::discarded);
}

// Strings are quoted and labelled so that "5" and the number 5 read differently in a failure
// message. Values JSON cannot express fall back to their plain string form.
std::string JsValue::describe() const {
  if (!ok()) return "exception: " + error_;
  if (is_undefined()) return "undefined";
  if (is_string()) return "string \"" + to_string() + "\"";
  Json json = to_json();
  return json.is_discarded() ? to_string() : json.dump();
}

JsValue run_js(WebKitWebView* view, std::string_view script, const char* world,
               std::chrono::milliseconds timeout) {
  auto pending = std::make_shared<Pending>();
  webkit_web_view_evaluate_javascript(
      view, script.data(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback owns this heap-held reference and frees it on return, which keeps the
        // record alive even if run_js has already timed out.
        std::unique_ptr<PendingRef> ref(static_cast<PendingRef*>(data));
        GUniqueOut<GError> error;
        auto value = adopt_gref(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                           result, error.out()));
        finish(*ref, std::move(value), error);
      },
      new PendingRef(pending));
  return wait(pending, timeout);
}

// Unlike run_js, the text is a function body: it needs `return` to give a value, and a promise it
// returns is awaited before the callback runs.
JsValue call_js(WebKitWebView* view, std::string_view body, const char* world,
                std::chrono::milliseconds timeout) {
  auto pending = std::make_shared<Pending>();
  webkit_web_view_call_async_javascript_function(
      view, body.data(), static_cast<gssize>(body.size()), nullptr, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingRef> ref(static_cast<PendingRef*>(data));
        GUniqueOut<GError> error;
        auto value = adopt_gref(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, error.out()));
        finish(*ref, std::move(value), error);
      },
      new PendingRef(pending));
  return wait(pending, timeout);
}

// x and y count pixels of the snapshot's texture. The result is empty on a timeout, a failed
// snapshot or a point outside the picture.
std::optional<Rgb> snapshot_pixel(WebKitWebView* view, int x, int y) {
  struct Shot {
    bool done = false;
    GRef<GdkTexture> texture;
  };
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> ref(static_cast<std::shared_ptr<Shot>*>(data));
        (*ref)->texture = adopt_gref(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        (*ref)->done = true;
      },
      new std::shared_ptr<Shot>(shot));
  if (!run_until([&] { return shot->done; }) || !shot->texture) return std::nullopt;
  GdkTexture* texture = shot->texture.get();
  const int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  // GDK downloads in cairo's ARGB32 layout: one native-endian 32-bit word a pixel.
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<unsigned char> pixels(stride * static_cast<size_t>(height));
  gdk_texture_download(texture, pixels.data(), stride);
  // Copying the bytes avoids an unaligned read. With a width of 100, the point (3, 2) starts at
  // byte 2 * 400 + 3 * 4 = 812.
  std::uint32_t pixel;
  std::memcpy(&pixel, pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4,
              4);
  // Shifting the whole word works in either byte order: 0xff336699 gives 51, 102, 153, and the
  // alpha byte is dropped.
  return Rgb{int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
}

::testing::AssertionResult IsString(const JsValue& value, std::string_view expected) {
  // The type is checked first, so the number 5 does not pass for "5".
  if (value.is_string() && value.to_string() == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected string \"" << expected << "\", got " << value.describe();
}

::testing::AssertionResult IsNumber(const JsValue& value, double expected) {
  if (value.is_number() && value.to_number() == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected number " << expected << ", got " << value.describe();
}

::testing::AssertionResult IsBoolean(const JsValue& value, bool expected) {
  if (value.is_boolean() && value.to_boolean() == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << (expected ? "true" : "false") << ", got " << value.describe();
}

::testing::AssertionResult IsUndefined(const JsValue& value) {
  if (value.is_undefined()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected undefined, got " << value.describe();
}

::testing::AssertionResult IsJson(const JsValue& value, const Json& expected) {
  // Undefined is ruled out before comparing, since to_json() would give only a discarded value for
  // it.
  if (value.ok() && !value.is_undefined() && value.to_json() == expected)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << expected.dump() << ", got " << value.describe();
}

::testing::AssertionResult Threw(const JsValue& value, std::string_view part) {
  // A part of the message is enough, and the timeout text from wait() counts as an error too.
  if (!value.ok() && value.error().find(part) != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected an exception with \"" << part << "\", got " << value.describe();
}

::testing::AssertionResult page_sets_server(WebKitWebView* view, const std::string& address) {
  // The timer lets the script finish with `true` before the call is made, so success means the
  // call was scheduled, not that it was accepted. Dumping the address as JSON makes it a quoted,
  // escaped script literal.
  const JsValue answer =
      run_js(view, "setTimeout(() => window.__TARNWICK__.invoke('set_server', {url: " +
                       Json(address).dump() + "})); true");
  if (answer.to_boolean()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the page did not run the call: " << answer.error();
}

}  // namespace e2e
