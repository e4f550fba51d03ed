/*
 * Lists the store's bottles with the title of each one's engine and shows the store's error text
 * in a modal box. Three store signals lead to the same full rebuild, so nothing kept in a row
 * survives a change; the constructor runs it once for the bottles already there.
 */
#include "app/BottleListWindow.h"

#include "bottles/BottleStore.h"
#include "bottles/L10n.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QTreeWidget>

namespace davlo {

BottleListWindow::BottleListWindow(BottleStore& store, QWidget* parent) : QMainWindow(parent), m_store(store)
{
    setWindowTitle(QStringLiteral("Davlo"));
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({L10n::tr(QStringLiteral("Bottle")), L10n::tr(QStringLiteral("Engine"))});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    setCentralWidget(m_list);
    resize(640, 420);

    connect(&m_store, &BottleStore::bottlesChanged, this, &BottleListWindow::refresh);
    connect(&m_store, &BottleStore::enginesChanged, this, &BottleListWindow::refresh);
    connect(&m_store, &BottleStore::changed, this, &BottleListWindow::refresh);
    connect(&m_store, &BottleStore::alertMessageChanged, this, [this] {
        const auto text = m_store.alertMessage();
        if (!text)
            return;
        QMessageBox box(QMessageBox::Warning, L10n::tr(QStringLiteral("alert.error.title")), *text,
                        QMessageBox::Ok, this);
        // Error text may contain characters that Qt would otherwise take for markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        // Cleared after the box closes; the null check above ends a notification about the cleared
        // text.
        m_store.setAlertMessage(std::nullopt);
    });
    refresh();
}

void BottleListWindow::refresh()
{
    m_list->clear();
    for (const Bottle& bottle : m_store.bottles()) {
        auto* item = new QTreeWidgetItem(m_list, {bottle.name(), m_store.currentEngine(bottle).title});
        // Tooltips detect rich text on their own, so the path is escaped.
        item->setToolTip(0, bottle.url().toHtmlEscaped());
    }
}

} // namespace davlo
