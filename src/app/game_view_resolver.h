#pragma once
// A model opened from the game view finds its textures, skeleton and
// animations as the game does: each name from the archive that provides it.

#include "model/view/asset_resolver.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace gameview {
class GameView;
}

class GameViewResolver : public model::AssetResolver {
public:
    // Follows the view's order as it changes; keeps the view alive.
    explicit GameViewResolver(std::shared_ptr<const gameview::GameView> view);

    std::optional<QByteArray> find(const QString &name) const override;
    std::optional<QByteArray> find_base_name(const QString &base_name) const override;
    QStringList names() const override;

    const gameview::GameView *view() const { return m_view.get(); }

private:
    std::optional<QByteArray> read(qsizetype id) const;
    // The names and their file names, made on first need (a game holds many).
    void build() const;

    std::shared_ptr<const gameview::GameView> m_view;
    mutable std::once_flag m_built;
    mutable QStringList m_names;
    // A file name (case folded) -> the first id in name order that ends with it.
    mutable QHash<QString, qsizetype> m_by_base;
};
