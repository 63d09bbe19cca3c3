#pragma once

// Plain C++ on purpose: the packer refuses to write what the loaders would refuse to read,
// and does not link the framework.

namespace payload
{

/** The longest manifest, in bytes, that the loaders read: an installer's trailer may not
    give a longer one, nor may a payload folder's manifest.json be longer. The packer
    writes about 14 MB for 100,000 files, so this leaves room for some 240,000.
*/
constexpr long long longestManifest = 32LL * 1024 * 1024;

} // namespace payload
