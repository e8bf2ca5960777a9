#pragma once

#include <cstddef>
#include <cstdint>

// What drawing an SVG document costs, in units of one element drawn, so that
// a drawing whose references multiply its work is refused before it starts.
//
// Each element counts itself and its children, and whatever a reference makes
// the renderer draw again counts again at every reference: the target of a
// use element (a plain href or an href under any prefix), the content of a
// mask, clip path, pattern or marker (a marker at every vertex it is put on),
// a filter's primitives and an feImage's target, the chains of hrefs between
// gradients, patterns and filters, paint servers and markers inherited from a
// group or a use element or given by a style sheet, entities the document
// declares, and SVG documents embedded as data: images. A picture embedded as
// a data: image whose header is past the image decoder's limits of size or
// memory costs past any limit. A mask, filter primitive or pattern costs more
// than a shape for the surface it is drawn on.
//
// The cost stops at `limit` + 1, and so does a document whose cost cannot be
// known from its text (an XInclude, an imported or linked style sheet, a
// reference into a data: document, parameter entities, entities that expand
// beyond bounds). `steps`, when given, receives the work the count took: it
// stays within the document's size and the limit, whatever they multiply to.
int64_t SvgDrawingCost(const char* text, size_t length, int64_t limit, int64_t* steps = nullptr);

// Entities may expand a document to this many times its size, plus this much;
// beyond, its cost cannot be known.
constexpr size_t kSvgEntityGrowth = 4;
constexpr size_t kSvgEntityExtraBytes = size_t(1) << 20;
// The work a count takes at most: this many steps for each byte of the
// document as its entities may expand it, and for each unit of the limit.
constexpr int64_t kSvgCostStepsPerByte = 4;
constexpr int64_t kSvgCostStepsPerUnit = 4;

// Where a declaration starting at `at` ("<!", a doctype) ends: past its
// internal subset in [ ], whose declarations may hold quoted '>' of their
// own. `n` when it is not closed.
size_t SvgDoctypeEnd(const char* text, size_t n, size_t at);
