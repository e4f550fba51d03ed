#pragma once

#include <QMainWindow>

class QTreeWidget;

namespace davlo {

class BottleStore;

// The main window until the full shell lands: the bottles found, with their engines.
class BottleListWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit BottleListWindow(BottleStore& store, QWidget* parent = nullptr);

private:
    void refresh();

    BottleStore& m_store;
    QTreeWidget* m_list = nullptr;
};

} // namespace davlo
