#include "pdf/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

namespace devbackend {
namespace {

// A4 in points, with 2 cm margins.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.7;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kLabelWidth = 200;
constexpr double kMuted = 0.4;

cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

struct PdfDocument::Impl {
  std::string bytes;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double y = kMargin;

  PangoLayout* Layout(std::string_view text, const PdfStyle& style, double width) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.monospace ? "Monospace" : "Sans");
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
  }

  void Colour(const PdfStyle& style) {
    const double grey = style.muted ? kMuted : 0;
    cairo_set_source_rgb(cr, grey, grey, grey);
  }

  void NewPageIfBelow(double height) {
    if (y + height <= kPageHeight - kMargin || y <= kMargin) return;
    cairo_show_page(cr);
    y = kMargin;
  }

  double Height(PangoLayout* layout) {
    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    return static_cast<double>(height) / PANGO_SCALE;
  }
};

PdfDocument::PdfDocument(std::string_view title) : impl_(std::make_unique<Impl>()) {
  impl_->surface =
      cairo_pdf_surface_create_for_stream(AppendTo, &impl_->bytes, kPageWidth, kPageHeight);
  const std::string title_text(title);
  cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_TITLE, title_text.c_str());
  cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_CREATOR, "Tavrin");
  impl_->cr = cairo_create(impl_->surface);
}

PdfDocument::~PdfDocument() {
  if (impl_->cr) cairo_destroy(impl_->cr);
  if (impl_->surface) cairo_surface_destroy(impl_->surface);
}

void PdfDocument::Paragraph(std::string_view text, const PdfStyle& style, double indent) {
  PangoLayout* layout = impl_->Layout(text, style, kTextWidth - indent);
  impl_->Colour(style);
  // Line by line, so a paragraph longer than the rest of the page goes on
  // over the next one.
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    const double line_height = static_cast<double>(logical.height) / PANGO_SCALE;
    const double baseline =
        static_cast<double>(pango_layout_iter_get_baseline(it) - logical.y) / PANGO_SCALE;
    impl_->NewPageIfBelow(line_height);
    impl_->Colour(style);
    cairo_move_to(impl_->cr, kMargin + indent, impl_->y + baseline);
    pango_cairo_show_layout_line(impl_->cr, pango_layout_iter_get_line_readonly(it));
    impl_->y += line_height;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  g_object_unref(layout);
}

void PdfDocument::Field(std::string_view label, std::string_view value,
                        const PdfStyle& value_style) {
  const PdfStyle label_style{.muted = true};
  PangoLayout* left = impl_->Layout(label, label_style, kLabelWidth - 8);
  PangoLayout* right = impl_->Layout(value, value_style, kTextWidth - kLabelWidth);
  const double height = std::max(impl_->Height(left), impl_->Height(right));
  impl_->NewPageIfBelow(height);
  impl_->Colour(label_style);
  cairo_move_to(impl_->cr, kMargin, impl_->y);
  pango_cairo_show_layout(impl_->cr, left);
  impl_->Colour(value_style);
  cairo_move_to(impl_->cr, kMargin + kLabelWidth, impl_->y);
  pango_cairo_show_layout(impl_->cr, right);
  impl_->y += height + 3;
  g_object_unref(left);
  g_object_unref(right);
}

void PdfDocument::Space(double points) { impl_->y += points; }

void PdfDocument::Rule() {
  impl_->NewPageIfBelow(8);
  cairo_set_source_rgb(impl_->cr, 0.75, 0.75, 0.75);
  cairo_set_line_width(impl_->cr, 0.5);
  cairo_move_to(impl_->cr, kMargin, impl_->y + 4);
  cairo_line_to(impl_->cr, kMargin + kTextWidth, impl_->y + 4);
  cairo_stroke(impl_->cr);
  impl_->y += 8;
}

ErrorOr<std::string> PdfDocument::Finish() {
  cairo_show_page(impl_->cr);
  cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  cairo_surface_finish(impl_->surface);
  const cairo_status_t status = cairo_surface_status(impl_->surface);
  cairo_surface_destroy(impl_->surface);
  impl_->surface = nullptr;
  if (status != CAIRO_STATUS_SUCCESS) {
    return ApiError{500, "PDF_FAILED",
                    std::string("The PDF could not be written: ") + cairo_status_to_string(status)};
  }
  return std::move(impl_->bytes);
}

}  // namespace devbackend
