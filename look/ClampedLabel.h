#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

namespace davlo {

// Plain text in at most `maxLines` lines, wrapped at word boundaries, the last line cut with
// "…" when the text does not fit. Never rich text: names, paths and program output are shown
// as they are. It may grow narrower than its text; its height follows the lines it shows.
class ClampedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ClampedLabel(const QString& text = {}, int maxLines = 1, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    // Drawn in the secondary text colour of the palette instead of the window text colour.
    void setSecondary(bool secondary);
    bool isSecondary() const { return m_secondary; }

    // The lines shown at a width, each as drawn (the last one cut when the text goes on).
    QStringList visibleLines(int width) const;
    // The same for any text and font, for widgets that draw their texts themselves.
    static QStringList lines(const QString& text, const QFont& font, int width, int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Forgets the measures below: the text, the font or the lines allowed changed.
    void forgetMeasures();

    QString m_text;
    int m_maxLines = 1;
    bool m_secondary = false;
    // The lines at each width asked for, and the text's own width (-1: not yet). Layouts ask
    // again and again, and each answer would lay the text out anew.
    mutable QHash<int, QStringList> m_lines;
    mutable int m_textWidth = -1;
};

} // namespace davlo
