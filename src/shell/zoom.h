// Page zoom: the steps of View > Zoom In and Zoom Out (the ones browsers use), and the level
// kept in the settings folder so that the window comes back at the size the user chose.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"

namespace tarnwick {

inline constexpr double kActualSize = 1.0;

// The zoom levels, smallest first; kActualSize among them.
std::span<const double> zoom_steps();
// Whether `level`, read back from a file, is one the menu could have set: a finite level
// between the smallest and the largest step.
bool is_zoom_level(double level);
// The next step above or below `level` (which need not be a step); the largest and the
// smallest step stay where they are.
double zoom_in(double level);
double zoom_out(double level);

// The file "zoom.json" in the app's settings folder; nothing when there is no such folder.
std::optional<std::filesystem::path> zoom_file_path(const fw::AppHandle& app);

// {"zoom": 1.25}. Reading gives kActualSize for a missing, damaged or out-of-range file.
std::string zoom_file_contents(double level);
double parse_zoom_file(std::string_view text);

double load_zoom(const std::optional<std::filesystem::path>& file);
// Creates the folder when needed and replaces the file atomically.
base::Status save_zoom(const std::optional<std::filesystem::path>& file, double level);

}  // namespace tarnwick
