// Every record of `figma::types` in one include: Figma's response records, the layer
// records of nodes.json, the manifest and image-map records, and the slug rules.
#pragma once

#include "figma/flat_node.h"
#include "figma/manifest.h"
#include "figma/responses.h"
#include "figma/slug.h"
