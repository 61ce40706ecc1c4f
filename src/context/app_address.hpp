#pragma once

namespace orvanel::context {

// The product's web application address, fixed per executable at build time.
extern const char kWebAppAddress[];

}  // namespace orvanel::context
