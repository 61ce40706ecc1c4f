// The web application address is a build setting: each executable compiles
// this file with its own ORVANEL_APP_URL.
#include "context/app_address.hpp"

namespace orvanel::context {
const char kWebAppAddress[] = ORVANEL_APP_URL;
}
