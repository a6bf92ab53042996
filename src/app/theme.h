#pragma once
// The application's look: Qt's Fusion style with a dark or a light palette and
// a style sheet that keeps every corner square.

enum class Theme { Dark, Light };

// Applies to the whole application at once; needs a QApplication.
void apply_theme(Theme theme);
