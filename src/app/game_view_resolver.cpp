/*
 * Answers a model's asset lookups from a shared game view, by full name or by bare file name.
 * `find` folds the name into a key, asks the view for its id and reads that id's bytes. `read`
 * turns a `QuenbarError` into an empty result. `find_base_name` and `names` first call `build`,
 * which fills the name list and the file-name table exactly once under `m_built`, so every later
 * call reuses them.
 */
#include "game_view_resolver.h"

#include "gameview/game_view.h"
#include "utils/errors.h"

GameViewResolver::GameViewResolver(std::shared_ptr<const gameview::GameView> view) : m_view(std::move(view)) {}

std::optional<QByteArray> GameViewResolver::read(qsizetype id) const
{
    try {
        return m_view->read(id);
    } catch (const QuenbarError &) {
        // An archive that changed or shrank on disk: as good as missing.
        return std::nullopt;
    }
}

std::optional<QByteArray> GameViewResolver::find(const QString &name) const
{
    const QString key = model::asset_key(name);
    if (key.isEmpty())
        return std::nullopt;
    const auto id = m_view->find(key);
    if (!id)
        return std::nullopt;
    return read(*id);
}

void GameViewResolver::build() const
{
    std::call_once(m_built, [this] {
        const qsizetype count = m_view->name_count();
        m_names.reserve(count);
        // The ids are in name order, so the first id met for a file name wins.
        for (qsizetype id = 0; id < count; ++id) {
            const QString name = m_view->name(id);
            m_names.append(name);
            const QString key = model::asset_key(name);
            // The text after the last backslash, for example "meshes\tree.nif" gives "tree.nif"; a
            // key with no backslash gets lastIndexOf -1, so mid(0) keeps the whole key.
            const QString base = key.mid(key.lastIndexOf(QLatin1Char('\\')) + 1);
            if (!m_by_base.contains(base))
                m_by_base.insert(base, id);
        }
    });
}

std::optional<QByteArray> GameViewResolver::find_base_name(const QString &base_name) const
{
    build();
    const QString key = model::asset_key(base_name);
    const auto it = m_by_base.constFind(key.mid(key.lastIndexOf(QLatin1Char('\\')) + 1));
    if (it == m_by_base.constEnd())
        return std::nullopt;
    return read(*it);
}

QStringList GameViewResolver::names() const
{
    build();
    return m_names;
}
