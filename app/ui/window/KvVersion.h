// The application's version string: shown on the settings page ("V " and
// the version) and sent with the start-up report. It follows the version of
// the project in the top-level CMakeLists.txt.
#pragma once

inline constexpr const char* kKiveroVersion = "0.1.0";
