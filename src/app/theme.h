#pragma once
// The application's look: Qt's Fusion style with a dark or a light palette and
// a style sheet that keeps every corner square; and where its icons are.

#include <QString>

enum class Theme { Dark, Light };

// Applies to the whole application at once; needs a QApplication.
void apply_theme(Theme theme);

// The path of one of the program's icons (in its resources unless pointed elsewhere).
QString resource_path(const QString &file_name);
// Tests point the assets folder elsewhere.
void set_resource_dir(const QString &dir);
