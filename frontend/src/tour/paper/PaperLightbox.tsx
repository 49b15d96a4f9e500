import { X } from "lucide-react";
import { useEffect, useRef, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";

/**
 * The large picture above the tour. Escape closes it without ending the
 * tour: it is caught on the document before any other handler sees it. The
 * tour's focus trap keeps Tab inside while it is open.
 */
export function PaperLightbox({ children, onClose }: { children: ReactNode; onClose: () => void }) {
  const { t } = useTranslation();
  const content = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      onClose();
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, [onClose]);

  const onLayerClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!content.current?.contains(event.target as Node)) onClose();
  };

  return createPortal(
    <div
      className="tour-paper-lightbox"
      role="dialog"
      aria-modal="true"
      aria-label={t("tour.paper.expand")}
      data-testid="tour-paper-lightbox"
      data-tour-trap="lightbox"
      onClick={onLayerClick}
    >
      <div ref={content} className="tour-paper-lightbox__content">
        {children}
      </div>
      <button
        type="button"
        className="tour-paper-lightbox__close"
        aria-label={t("common.close")}
        onClick={onClose}
      >
        <X size={16} aria-hidden />
      </button>
    </div>,
    document.body,
  );
}
