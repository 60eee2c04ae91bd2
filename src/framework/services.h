// System services the shell uses: notifications and the default-application URL opener.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace fw {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; the error carries the service's own text.
  virtual base::Status show(std::string_view title, std::string_view body) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens `url` with the user's default application for its scheme; synchronous.
  virtual base::Status open(std::string_view url) = 0;
};

}  // namespace fw
