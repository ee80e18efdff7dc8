#pragma once

#include "ui/AppAppearanceMode.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSettings;

namespace sorvane {

// The one process-wide holder of the appearance choice. It reads the stored mode once, stores every new
// choice, applies it to the whole application and keeps the check marks of every Appearance menu it built in
// step with it. Menus are referenced weakly: a menu destroyed by its owner is simply forgotten.
class AppAppearance final : public QObject {
    Q_OBJECT
    Q_PROPERTY(sorvane::AppAppearanceMode selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    // The settings key that holds the raw value of the choice.
    static constexpr QStringView storeKey = u"appearanceMode";

    // Reads the choice stored in `store` ("system" unless the stored text is exactly one of the raw values).
    // Writes nothing and applies nothing. `store` must outlive this object.
    explicit AppAppearance(QSettings& store, QObject* parent = nullptr);
    ~AppAppearance() override;

    // The instance of the application, over the settings of organisation and application "Sorvane". Built on
    // first use, once even when two threads ask first; it then lives on the main thread until the process ends.
    static AppAppearance& shared();

    AppAppearanceMode selection() const;
    // Stores the mode, applies it and updates the menus' check marks; also when the mode is already selected.
    // Observers are told before (`selectionAboutToChange`) and after (`selectionChanged`).
    void setSelection(AppAppearanceMode mode);

    // Sets the application's look from the selection: Fusion with our light or dark palette, or for
    // "Follow System" the style and palette the application had before the first time this ran.
    void apply() const;

    // A new menu titled "Appearance" with one checkable item per mode, whose data is the mode's raw value.
    // The caller owns the menu; this object keeps its check marks current for as long as it exists.
    std::unique_ptr<QMenu> makeMenu();

    // The action of the menu items: selects the mode named by the item's data, when that is a raw value.
    void selectAppearance(const QAction& item);

    // The menus built so far that were alive at the last pick or the last menu built, in building order.
    const std::vector<QPointer<QMenu>>& menus() const;

Q_SIGNALS:
    void selectionAboutToChange(sorvane::AppAppearanceMode mode);
    void selectionChanged(sorvane::AppAppearanceMode mode);

private:
    void selectionDidChange();
    void forgetDestroyedMenus();

    AppAppearanceMode m_selection;
    QSettings& m_store;
    std::vector<QPointer<QMenu>> m_menus;
};

} // namespace sorvane
