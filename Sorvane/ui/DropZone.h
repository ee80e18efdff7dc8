#pragma once

#include <QAbstractButton>
#include <QList>
#include <QUrl>

#include <functional>

namespace sorvane {

// The window's drop area: a dashed rounded panel that is clicked to choose files and that takes drops of
// files. Only drags that carry at least one file URL light it up and may be dropped. While clicking is
// refused (a batch is busy) it still takes drops, so the handler can answer them: its answer is what the
// drag source learns. It only ever copies: every drop it takes is answered as a copy, also one its source
// offered only to move, so that no source removes the originals after the drop.
class DropZone final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)

public:
    // Gets the URLs of a drop, in the order they were dropped; true when it takes them.
    using DropHandler = std::function<bool(const QList<QUrl>& urls)>;

    explicit DropZone(QWidget* parent = nullptr);
    ~DropZone() override;

    void setDropHandler(DropHandler handler);

    // With files listed, the title invites the user to replace them.
    void setFilesListed(bool listed);
    QString title() const;
    QString subtitle() const;

    // Whether a click chooses files; drops are taken either way.
    void setClickEnabled(bool enabled);
    bool clickEnabled() const;

    // True while a drag of file URLs hovers over the zone.
    bool targeted() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void targetedChanged(bool targeted);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    QFont titleFont() const;
    QFont subtitleFont() const;

    DropHandler m_dropHandler;
    bool m_filesListed = false;
    bool m_clickEnabled = true;
    bool m_targeted = false;
};

} // namespace sorvane
