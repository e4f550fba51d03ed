#include "look/FontPreload.h"

#include <QFont>
#include <QFontMetricsF>
#include <QThread>

namespace davlo {

FontPreload::FontPreload()
    : m_thread(QThread::create([] {
          // The regular and the bold face, as the window's first texts use them.
          for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
              QFont font;
              font.setWeight(weight);
              QFontMetricsF(font).horizontalAdvance(QStringLiteral("DAVLO"));
          }
      }))
{
    m_thread->setObjectName(QStringLiteral("davlo.fonts"));
    m_thread->start();
}

FontPreload::~FontPreload()
{
    m_thread->wait();
}

} // namespace davlo
