#pragma once
// What a file tab needs of the window that owns it. The window lives above the
// tabs, so it hands itself down through this interface.

#include <QString>

#include <memory>

class Dialogs;
class QTabWidget;
class QWidget;
namespace model {
class AssetResolver;
}

class TabHost {
public:
    virtual ~TabHost() = default;

    // The tab's parent until the row takes it.
    virtual QWidget *host_widget() = 0;
    // The file-tab row, where a tab sets its own title.
    virtual QTabWidget *file_tabs() const = 0;
    // The text encoding chosen for text files.
    virtual QString encoding() const = 0;
    virtual bool dark_mode() const = 0;
    // Message boxes and questions, scripted in tests.
    virtual Dialogs &dialogs() const = 0;
    // Where a model finds its textures, skeleton and animations; null: in
    // the tab's own archive.
    virtual std::shared_ptr<const model::AssetResolver> model_resolver() const { return nullptr; }
};
