/*
 * Builds text from a fixed table of 20 words using the caller's generator, so the same seed gives
 * the same text, then truncates it to exactly size bytes.
 */
#pragma once
// INI-like text of pseudo-random words, for the archives the search
// benchmarks generate.

#include <QByteArray>

#include <random>

namespace {

QByteArray ini_words(std::mt19937 &random, qsizetype size)
{
    static const char *const words[] = {"Object", "Draw", "W3DModelDraw", "Armor",
                                        "Weapon", "End", "=", "ModelConditionState",
                                        "DefaultConditionState", "Behavior", "Body",
                                        "ActiveBody", "MaxHealth", "1200.0", "Side",
                                        "Men", "Upgrade_", "Mithril", "Texture", ";"};
    QByteArray content;
    content.reserve(size + 32);
    while (content.size() < size) {
        content += words[random() % 20];
        // About one separator in eight is a newline and the rest are spaces, giving lines of
        // roughly eight words.
        content += (random() % 8 == 0) ? '\n' : ' ';
    }
    content.truncate(size);
    return content;
}

} // namespace
