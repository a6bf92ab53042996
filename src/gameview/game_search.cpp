#include "game_search.h"

#include "game_view.h"
#include "utils/encodings.h"
#include "utils/errors.h"

#include <QRegularExpression>

#include <optional>

namespace gameview {

namespace {

qint64 count_matches(const QString &content, const QString &text, const QRegularExpression *expression)
{
    qint64 count = 0;
    if (expression) {
        auto it = expression->globalMatch(content);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }
    if (text.isEmpty())
        return content.size(); // a match at every character
    for (qsizetype at = content.indexOf(text); at >= 0; at = content.indexOf(text, at + text.size()))
        ++count;
    return count;
}

} // namespace

GameSearchResult search_names(const GameView &view, const std::vector<qsizetype> &ids, const QString &text,
                              const QString &encoding, bool regex, const std::atomic<bool> *cancel)
{
    std::optional<QRegularExpression> expression;
    if (regex) {
        expression.emplace(text);
        if (!expression->isValid())
            throw ValueError(QStringLiteral("Invalid regular expression: %1").arg(expression->errorString()));
    }
    GameSearchResult result;
    for (qsizetype id : ids) {
        if (cancel && cancel->load())
            break;
        QString content;
        try {
            content = decode_string(view.read(id), encoding);
        } catch (const EncodingError &) {
            ++result.undecodable;
            continue;
        }
        const qint64 count = count_matches(content, text, expression ? &*expression : nullptr);
        if (count > 0) {
            result.ids.push_back(id);
            result.count += count;
        }
    }
    return result;
}

} // namespace gameview
