#include "look/ViewWork.h"

namespace davlo {

QThreadPool& viewThreadPool()
{
    // Never destroyed: a destructor would wait for running reads at exit.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *pool;
}

} // namespace davlo
