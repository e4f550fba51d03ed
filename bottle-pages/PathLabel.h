#pragma once

#include <QWidget>

namespace davlo {

// Outside text (a path, an identifier) shown as it is in at most maxLines lines, cut in the
// middle with "…" when it is longer, so both its start and its end stay visible. When
// selectable it can be selected (click, or Tab to it) and copied whole: Ctrl+C or the context
// menu's "Copy" put the entire text on the clipboard, never the shortened one.
class PathLabel : public QWidget
{
    Q_OBJECT
public:
    explicit PathLabel(const QString& path = {}, int maxLines = 2, bool selectable = true,
                       QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return m_path; }
    bool isSelected() const { return m_selected; }
    // The lines as drawn at a width.
    QStringList shownLines(int width) const;
    // Puts the whole path on the clipboard.
    void copy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    int maxLines() const { return m_maxLines; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setSelected(bool selected);
    QString m_path;
    int m_maxLines;
    bool m_selectable;
    bool m_selected = false;
};

} // namespace davlo
