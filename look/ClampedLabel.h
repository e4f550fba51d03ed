#pragma once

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
    QString m_text;
    int m_maxLines = 1;
    bool m_secondary = false;
};

} // namespace davlo
