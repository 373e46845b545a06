// The web engine's settings of the window. The benchmarks' bare window runs
// with them too, so that the launcher is measured against a like page.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace dunverra_desktop_launcher::webview {

// A web context that keeps its data in "webview" and "webview-cache" under
// `data_dir` (the default context without one), with no browsing caches.
WebKitWebContext* new_web_context(const std::optional<std::filesystem::path>& data_dir);

// Scripts on, no developer extras, no windows opened by script, painted on the CPU.
void configure_settings(WebKitSettings* settings);

// Sets what the web process reads from the environment that it inherits: the
// script engine without its optimizing compiler. A value already set is kept.
// Call it before the process starts any thread, since it writes the environment.
void prepare_engine_environment();

}  // namespace dunverra_desktop_launcher::webview
