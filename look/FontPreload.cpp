#include "look/FontPreload.h"

#include <QFont>
#include <QFontMetricsF>
#include <QThread>
#include <fontconfig/fontconfig.h>

namespace davlo {

FontConfigPreload::FontConfigPreload()
    : m_read(std::async(std::launch::async, [] { FcInit(); }).share())
{
}

FontConfigPreload::~FontConfigPreload()
{
    m_read.wait();
}

FontPreload::FontPreload(const FontConfigPreload* config)
    : m_thread(QThread::create([read = config ? config->read() : std::shared_future<void>()] {
          // Two readers at once would each read the whole configuration.
          if (read.valid())
              read.wait();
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
