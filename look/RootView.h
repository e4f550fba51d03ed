#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace davlo {

// The main window's content: the window's content view, made by `factory`, under the
// scaled body font, with the stored appearance applied to the whole application before the
// content is made and whenever it changes. When the stored text size really changes, the
// content and its views (the selection, open sheets) are discarded and made anew, so every view
// is built again at the new sizes; the models it shows are the window's and stay.
//
// Windows opened in the window (whose parent is inside it) take the scaled body font too; its
// sheets and alerts (the modal ones) are discarded with the content.
class RootView : public QWidget
{
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*()>;

    explicit RootView(ContentFactory factory, QWidget* parent = nullptr);
    ~RootView() override;

    QWidget* content() const { return m_content; }
    // The text size the content was made for: "textScale", 1.0 when absent.
    double textScale() const { return m_textScale; }

signals:
    // A new content replaced the old one after a text-size change.
    void contentRebuilt(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settingChanged(const QString& key);
    void rebuild();
    void makeContent();
    bool belongsToWindow(const QWidget* widget) const;
    static double storedTextScale();

    ContentFactory m_makeContent;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    double m_textScale = 1.0;
};

} // namespace davlo
