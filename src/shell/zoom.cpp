/*
 * Moves a zoom level along a fixed ladder of steps and keeps it in a small JSON file. Reading
 * falls back to the actual size whenever the file or its level is unusable, so callers of
 * load_zoom get a level in range.
 */
#include "shell/zoom.h"

#include <array>
#include <cmath>

#include "framework/command.h"
#include "framework/settings_file.h"

namespace tarnwick {
namespace {

constexpr std::array<double, 13> kSteps = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from a file or from the web view may differ from a step in the last bits.
constexpr double kSlack = 0.001;

}  // namespace

std::span<const double> zoom_steps() { return kSteps; }

bool is_zoom_level(double level) {
  // Checks the range, not membership: 0.7 passes though it is no step. NaN and infinities fail.
  return std::isfinite(level) && level >= kSteps.front() - kSlack &&
         level <= kSteps.back() + kSlack;
}

double zoom_in(double level) {
  // The slack skips the step the level already stands on: 0.6699999 goes to 0.8, not to 0.67. This
  // relies on kSteps ascending.
  for (double step : kSteps)
    if (step > level + kSlack) return step;
  return kSteps.back();
}

double zoom_out(double level) {
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
    if (*it < level - kSlack) return *it;
  return kSteps.front();
}

std::optional<std::filesystem::path> zoom_file_path(const fw::AppHandle& app) {
  return fw::SettingsFile(app, "zoom.json").path();
}

std::string zoom_file_contents(double level) { return fw::Json{{"zoom", level}}.dump() + "\n"; }

double parse_zoom_file(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which the object check below
  // turns into the actual size.
  const fw::Json json = fw::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return kActualSize;
  auto it = json.find("zoom");
  if (it == json.end() || !it->is_number()) return kActualSize;
  const double level = it->get<double>();
  return is_zoom_level(level) ? level : kActualSize;
}

double load_zoom(const std::optional<std::filesystem::path>& file) {
  auto text = fw::SettingsFile(file).read();
  return text ? parse_zoom_file(*text) : kActualSize;
}

base::Status save_zoom(const std::optional<std::filesystem::path>& file, double level) {
  return fw::SettingsFile(file).write(zoom_file_contents(level));
}

}  // namespace tarnwick
