// The local-asset scheme: tarnwick://localhost/<path> serves the embedded asset at <path>.
#include <memory>
#include <string>
#include <utility>

#include "framework/assets.h"
#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  GUnique<GError> error(g_error_new_literal(
      WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// Text assets are written in UTF-8; saying so spares pages without a <meta charset> from
// being read as Latin-1.
std::string content_type(std::string_view mime) {
  std::string type(mime);
  const bool textual = type.rfind("text/", 0) == 0 || type == "application/javascript" ||
                       type == "application/json" || type == "image/svg+xml";
  if (textual && type.find("charset") == std::string::npos) type += "; charset=utf-8";
  return type;
}

// The user data is the lookup of the app's pages.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const PageOfView& page_of = *static_cast<PageOfView*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto page = view ? page_of(view) : nullptr;
  if (!page || !page->spec.assets) return finish_not_found(request, "no embedded assets here");

  // Only the one authority is ours; the query and fragment never change what is served.
  auto address = url::parse(webkit_uri_scheme_request_get_uri(request));
  if (!address || address->hostname() != kLocalAssetAuthority)
    return finish_not_found(request, "no embedded asset at this address");
  const std::string path = address->pathname();
  if (is_error_page_asset(*page, path))
    return finish_not_found(request, "no embedded asset at this address");
  const EmbeddedAsset* asset = page->spec.assets->find(path);
  if (!asset) return finish_not_found(request, "no embedded asset at this address");
  auto bytes = AssetTable::decompress(*asset);
  if (!bytes) return finish_not_found(request, bytes.error());

  auto* body = new std::string(std::move(bytes).value());
  const auto size = static_cast<gint64>(body->size());
  auto bytes_of_body = adopt_gref(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  auto stream = adopt_gref(g_memory_input_stream_new_from_bytes(bytes_of_body.get()));
  auto response = adopt_gref(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  const std::string type = content_type(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // Pages reading the response (fetch) see the type as a header too.
  auto headers = adopt_gref(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  soup_message_headers_replace(headers.get(), "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.leak_ref());  // takes it
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, PageOfView page_of) {
  const std::string scheme(kLocalAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         new PageOfView(std::move(page_of)),
                                         [](gpointer p) { delete static_cast<PageOfView*>(p); });
  // A secure context whatever its host name, so that secure-only web APIs work on the
  // local pages. WebKit checks mixed content only on https pages, so the Connect page may
  // still probe plain-http servers; the scheme is not CORS-enabled or local: other origins
  // get no readable access, and same-origin loads need neither.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

std::string local_asset_address(std::string_view asset) {
  while (!asset.empty() && asset.front() == '/') asset.remove_prefix(1);
  return std::string(kLocalAssetScheme) + "://" + std::string(kLocalAssetAuthority) + "/" +
         std::string(asset);
}

}  // namespace fw::webkit
