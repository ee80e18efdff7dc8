#include "ui/AppAppearance.h"

#include "ui/ColorScheme.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace sorvane {

namespace {

// What "Follow System" returns to: the look the application had before our first change of it.
struct StartupLook {
    QString styleName;
    QPalette palette;
};

const StartupLook& startupLook()
{
    static const StartupLook look{QApplication::style()->name(), QApplication::palette()};
    return look;
}

void useStyle(const QString& name)
{
    // Replacing a style with another of the same kind would only re-polish every widget for nothing.
    if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0)
        return;
    // The application deletes the style it replaces, so a style is always made afresh by name, never kept.
    if (QStyle* style = QStyleFactory::create(name))
        QApplication::setStyle(style);
}

struct SharedAppearance {
    QSettings store{QStringLiteral("Sorvane"), QStringLiteral("Sorvane")};
    AppAppearance appearance{store};

    SharedAppearance()
    {
        // Menus, the application object and the views use it on the main thread, whichever thread asked first.
        if (const QCoreApplication* application = QCoreApplication::instance()) {
            store.moveToThread(application->thread());
            appearance.moveToThread(application->thread());
        }
    }
};

} // namespace

AppAppearance::AppAppearance(QSettings& store, QObject* parent)
    : QObject(parent)
    , m_selection(fromRawValue<AppAppearanceMode>(store.value(storeKey.toString()).toString())
                      .value_or(AppAppearanceMode::system))
    , m_store(store)
{
}

AppAppearance::~AppAppearance() = default;

AppAppearance& AppAppearance::shared()
{
    static SharedAppearance instance;
    return instance.appearance;
}

AppAppearanceMode AppAppearance::selection() const
{
    return m_selection;
}

void AppAppearance::setSelection(AppAppearanceMode mode)
{
    Q_EMIT selectionAboutToChange(mode);
    m_selection = mode;
    selectionDidChange();
    Q_EMIT selectionChanged(mode);
}

void AppAppearance::selectionDidChange()
{
    const QString raw = rawValue(m_selection);
    m_store.setValue(storeKey.toString(), raw);
    // A pick arrives inside a menu's or a picker's signal; replacing the style there would delete the style
    // the sending widget is still using, so the look changes once control is back in the event loop.
    QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
    forgetDestroyedMenus();
    for (const QPointer<QMenu>& menu : m_menus) {
        for (QAction* item : menu->actions()) {
            const QVariant data = item->data();
            item->setChecked(data.typeId() == QMetaType::QString && data.toString() == raw);
        }
    }
}

void AppAppearance::apply() const
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const StartupLook& startup = startupLook();
    switch (m_selection) {
    case AppAppearanceMode::system:
        useStyle(startup.styleName);
        QApplication::setPalette(startup.palette);
        return;
    case AppAppearanceMode::light:
        useStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(palette(ColorScheme::light));
        return;
    case AppAppearanceMode::dark:
        useStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(palette(ColorScheme::dark));
        return;
    }
}

std::unique_ptr<QMenu> AppAppearance::makeMenu()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Appearance"));
    for (const AppAppearanceMode mode : allCases<AppAppearanceMode>()) {
        QAction* item = menu->addAction(title(mode));
        item->setCheckable(true);
        item->setData(rawValue(mode));
        item->setChecked(mode == m_selection);
        connect(item, &QAction::triggered, this, [this, item] { selectAppearance(*item); });
    }
    forgetDestroyedMenus();
    m_menus.emplace_back(menu.get());
    return menu;
}

void AppAppearance::selectAppearance(const QAction& item)
{
    const QVariant data = item.data();
    if (data.typeId() != QMetaType::QString)
        return;
    if (const std::optional<AppAppearanceMode> mode = fromRawValue<AppAppearanceMode>(data.toString()))
        setSelection(*mode);
}

const std::vector<QPointer<QMenu>>& AppAppearance::menus() const
{
    return m_menus;
}

void AppAppearance::forgetDestroyedMenus()
{
    std::erase_if(m_menus, [](const QPointer<QMenu>& menu) { return menu.isNull(); });
}

} // namespace sorvane
