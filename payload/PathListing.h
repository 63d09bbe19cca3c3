#pragma once

// Plain C++ on purpose: the packer shares the path rule with the installer's manifest reader
// and does not link the framework.

#include <string>
#include <vector>

namespace payload
{

/** The places on disk that a manifest names, as the path rule reads them. */
struct PathListing
{
    struct Link
    {
        std::string part, path, target;
    };

    std::vector<std::string> items;   /**< each part's item */
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<Link> links;          /**< in manifest order */
};

} // namespace payload
