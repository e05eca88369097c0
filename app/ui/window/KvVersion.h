// The application's version string: shown on the settings page ("V " and
// the version) and sent with the start-up report. It follows the version of
// the project in the top-level CMakeLists.txt, handed in by the build.
#pragma once

#ifndef KV_VERSION
#error "KV_VERSION is set by the build (app/CMakeLists.txt)"
#endif

inline constexpr const char* kKiveroVersion = KV_VERSION;
