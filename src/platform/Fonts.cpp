#include "platform/Fonts.h"

#include <QFont>

namespace platform {

void installFontFallbacks() {
  QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Courier"), QStringLiteral("Liberation Mono"));
}

}  // namespace platform
