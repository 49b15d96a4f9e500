/*
 * Lays out text on A4 pages with Pango and writes it as a PDF through cairo. Impl records each
 * page on its own recording surface and keeps `y`, the top of the next free line in points.
 * Paragraph, KeepTogether, Field, Space and Rule draw through Impl's current context and move `y`
 * down; a new page starts when content would cross the bottom margin. Finish replays every
 * recorded page onto a PDF stream surface and adds the title and page label now that the page
 * count is known. It then returns the collected bytes; it destroys the drawing context, so no
 * drawing call may follow it.
 */
#include "pdf/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

namespace devbackend {
namespace {

// A4 in points, with 2 cm margins.
constexpr double kPageWidth = 595.276;
// With these values the text area is 595.276 - 113.4 = 481.876 points wide and 841.89 - 113.4 =
// 728.49 points high.
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.7;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kTextHeight = kPageHeight - 2 * kMargin;
// Field's left column; the label wraps 8 points short of it to leave a gap before the value.
constexpr double kLabelWidth = 200;
constexpr double kMuted = 0.4;
// The title and the page label sit in the top and bottom margins.
constexpr PdfStyle kFrameStyle{.size = 8, .muted = true};
// Distance in points between the text area and the title above it or the page label below it.
constexpr double kFrameGap = 14;

// cairo's write callback for Finish: `closure` is the string being filled, and success is always
// reported, so the whole file collects in memory.
cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Muted text is 40% grey; any other text is black.
void Colour(cairo_t* cr, const PdfStyle& style) {
  const double grey = style.muted ? kMuted : 0;
  cairo_set_source_rgb(cr, grey, grey, grey);
}

// Returns a new layout that the caller must g_object_unref. Its width is in Pango units, so lines
// wrap at `width` points; PANGO_WRAP_WORD_CHAR breaks between words and falls back to breaking
// between characters for a word longer than the line.
PangoLayout* Layout(cairo_t* cr, std::string_view text, const PdfStyle& style, double width) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.monospace ? "Monospace" : "Sans");
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  // A word broken over two lines would otherwise get a hyphen it does not
  // have: a name must print exactly as it is.
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

// The layout's full logical height, converted from Pango units to points.
double Height(PangoLayout* layout) {
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  return static_cast<double>(height) / PANGO_SCALE;
}

}  // namespace

// Pages are drawn on recording surfaces and copied into the PDF when the
// document is finished, when the number of pages is known.
struct PdfDocument::Impl {
  std::string title;
  PdfPageLabel page_label;
  // Owned here and released in the destructor; only pages.back() is still being drawn on.
  std::vector<cairo_surface_t*> pages;
  cairo_t* cr = nullptr;
  double y = kMargin;

  // The old context is destroyed, but its surface stays in `pages` for Finish to replay.
  void StartPage() {
    if (cr) cairo_destroy(cr);
    const cairo_rectangle_t extents{0, 0, kPageWidth, kPageHeight};
    pages.push_back(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    cr = cairo_create(pages.back());
    y = kMargin;
  }

  // Content is kept on the page when it fits above the bottom margin, or when the page is still
  // empty (y at the top margin); the second case stops content taller than the text area from
  // opening blank pages forever. Example: at y = 700, a 20-point line ends at 720 ≤ 785.19 and
  // stays, while a 100-point block ends at 800 and starts a new page.
  void NewPageIfBelow(double height) {
    if (y + height <= kPageHeight - kMargin || y <= kMargin) return;
    StartPage();
  }

  // Line by line, so a paragraph longer than the rest of the page goes on
  // over the next one.
  void Draw(PangoLayout* layout, const PdfStyle& style, double indent) {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      const double line_height = static_cast<double>(logical.height) / PANGO_SCALE;
      // Distance from the top of the line to its baseline; cairo_move_to must name the baseline,
      // because show_layout_line draws from there.
      const double baseline =
          static_cast<double>(pango_layout_iter_get_baseline(it) - logical.y) / PANGO_SCALE;
      // The check runs for each line, so a page break can fall inside a paragraph.
      NewPageIfBelow(line_height);
      // Set after any page break, because a new context starts with its default source colour.
      Colour(cr, style);
      cairo_move_to(cr, kMargin + indent, y + baseline);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
      y += line_height;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }

  // The title at the top of page `page` of `count`, its label at the bottom.
  void DrawFrame(cairo_t* out, int page, int count) {
    PangoLayout* head = Layout(out, title, kFrameStyle, kTextWidth);
    Colour(out, kFrameStyle);
    // The bottom of the title sits kFrameGap points above the top margin.
    cairo_move_to(out, kMargin, kMargin - kFrameGap - Height(head));
    pango_cairo_show_layout(out, head);
    g_object_unref(head);
    PangoLayout* foot = Layout(out, page_label(page, count), kFrameStyle, kTextWidth);
    pango_layout_set_alignment(foot, PANGO_ALIGN_RIGHT);
    // The top of the label sits kFrameGap points below the bottom margin, and it is right-aligned
    // across the text width.
    cairo_move_to(out, kMargin, kPageHeight - kMargin + kFrameGap);
    pango_cairo_show_layout(out, foot);
    g_object_unref(foot);
  }
};

PdfDocument::PdfDocument(std::string_view title, PdfPageLabel page_label)
    : impl_(std::make_unique<Impl>()) {
  impl_->title = std::string(title);
  impl_->page_label = std::move(page_label);
  // Starts the first page so that `cr` is ready for the first drawing call.
  impl_->StartPage();
}

// `cr` may already be null here, after Finish has run.
PdfDocument::~PdfDocument() {
  if (impl_->cr) cairo_destroy(impl_->cr);
  for (cairo_surface_t* page : impl_->pages) cairo_surface_destroy(page);
}

void PdfDocument::Paragraph(std::string_view text, const PdfStyle& style, double indent) {
  // The width shrinks by the indent, so the right edge stays on the right margin.
  PangoLayout* layout = Layout(impl_->cr, text, style, kTextWidth - indent);
  impl_->Draw(layout, style, indent);
  g_object_unref(layout);
}

void PdfDocument::KeepTogether(const std::vector<PdfParagraph>& paragraphs) {
  std::vector<PangoLayout*> layouts;
  double height = 0;
  for (const PdfParagraph& p : paragraphs) {
    layouts.push_back(Layout(impl_->cr, p.text, p.style, kTextWidth - p.indent));
    height += Height(layouts.back());
  }
  // A block taller than the whole text area skips this check and flows line by line; paragraphs
  // follow one another with no space added between them.
  if (height <= kTextHeight) impl_->NewPageIfBelow(height);
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    impl_->Draw(layouts[i], paragraphs[i].style, paragraphs[i].indent);
    g_object_unref(layouts[i]);
  }
}

void PdfDocument::Field(std::string_view label, std::string_view value,
                        const PdfStyle& value_style) {
  const PdfStyle label_style{.muted = true};
  PangoLayout* left = Layout(impl_->cr, label, label_style, kLabelWidth - 8);
  PangoLayout* right = Layout(impl_->cr, value, value_style, kTextWidth - kLabelWidth);
  // The row takes the height of its taller column and moves to the next page as a whole; it is
  // never split.
  const double height = std::max(Height(left), Height(right));
  impl_->NewPageIfBelow(height);
  Colour(impl_->cr, label_style);
  cairo_move_to(impl_->cr, kMargin, impl_->y);
  pango_cairo_show_layout(impl_->cr, left);
  Colour(impl_->cr, value_style);
  cairo_move_to(impl_->cr, kMargin + kLabelWidth, impl_->y);
  pango_cairo_show_layout(impl_->cr, right);
  // Three points of spacing follow each row.
  impl_->y += height + 3;
  g_object_unref(left);
  g_object_unref(right);
}

// Never starts a page itself; the next drawing call does, if `y` has gone past the bottom margin.
void PdfDocument::Space(double points) { impl_->y += points; }

void PdfDocument::Rule() {
  // A rule takes 8 points, with its line drawn 4 points down, in the middle.
  impl_->NewPageIfBelow(8);
  cairo_set_source_rgb(impl_->cr, 0.75, 0.75, 0.75);
  cairo_set_line_width(impl_->cr, 0.5);
  cairo_move_to(impl_->cr, kMargin, impl_->y + 4);
  cairo_line_to(impl_->cr, kMargin + kTextWidth, impl_->y + 4);
  cairo_stroke(impl_->cr);
  impl_->y += 8;
}

ErrorOr<std::string> PdfDocument::Finish() {
  cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  std::string bytes;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendTo, &bytes, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, impl_->title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Tavrin");
  cairo_t* out = cairo_create(surface);
  // The page count is known only now, which is why labels such as "page 2 of 5" are drawn here and
  // not while the pages are laid out.
  const int count = static_cast<int>(impl_->pages.size());
  for (int i = 0; i < count; ++i) {
    cairo_set_source_surface(out, impl_->pages[i], 0, 0);
    cairo_paint(out);
    if (impl_->page_label) impl_->DrawFrame(out, i + 1, count);
    cairo_show_page(out);
  }
  cairo_destroy(out);
  // Finishing flushes the rest of the output through AppendTo, so the status read after it covers
  // every write.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return ApiError{500, "PDF_FAILED",
                    std::string("The PDF could not be written: ") + cairo_status_to_string(status)};
  }
  return bytes;
}

}  // namespace devbackend
