#pragma once
// A generated INI text shaped like the game's object files, for the benchmarks.

#include "tabs/keywords.h"

#include <QByteArray>

#include <random>

namespace {

// Blocks of modules, keyword lines with numbers, names, strings and comments,
// shaped like the game's own object files.
QByteArray ini_text(qsizetype size)
{
    std::mt19937 random(5);
    auto pick = [&](const auto &table) { return table[random() % table.size()]; };
    QByteArray text;
    text.reserve(size + 4096);
    int object = 0;
    while (text.size() < size) {
        text += ";------------------------------------------------------------------------------\n";
        text += "Object Unit_" + QByteArray::number(object++) + "\n";
        text += "  ; Art and sounds\n  SelectPortrait = \"UPRohan_Rider\"\n";
        for (int line = 0; line < 12; ++line) {
            text += "  ";
            text += pick(KEYWORDS);
            switch (random() % 4) {
            case 0: text += " = " + QByteArray::number(int(random() % 500)) + "\n"; break;
            case 1: text += " = -" + QByteArray::number(double(random() % 1000) / 7, 'f', 2) + "%\n"; break;
            case 2: text += " = Yes ; note\n"; break;
            default: text += " = Art/Textures/ui_" + QByteArray::number(line) + ".tga\n"; break;
            }
        }
        for (int module = 0; module < 3; ++module) {
            text += "  Behavior = ";
            text += pick(BEHAVIORS);
            text += " ModuleTag_" + QByteArray::number(module) + "\n";
            text += "    ";
            text += pick(KEYWORDS);
            text += " = NONE\n  End\n";
        }
        text += "  #define UNIT_COST 300\nEnd\n\n";
    }
    return text;
}

} // namespace
