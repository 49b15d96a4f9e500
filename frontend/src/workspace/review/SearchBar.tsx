import { CaseSensitive, ChevronDown, ChevronUp, WholeWord, X } from "lucide-react";
import { useEffect, useRef, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import "./review.css";
import { IconButton } from "../../ui/IconButton";

export interface SearchBarProps {
  query: string;
  onQueryChange: (query: string) => void;
  caseSensitive: boolean;
  onToggleCase: (pressed: boolean) => void;
  wholeWord: boolean;
  onToggleWholeWord: (pressed: boolean) => void;
  matchCount: number;
  currentIndex: number;
  onNext: () => void;
  onPrev: () => void;
  onClose: () => void;
  disabledReason: string | null;
}

/** The find bar over the top right corner of the viewer's main column. */
export function SearchBar(props: SearchBarProps) {
  const { t } = useTranslation();
  const field = useRef<HTMLInputElement>(null);
  const disabled = props.disabledReason !== null;

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      if (event.shiftKey) props.onPrev();
      else props.onNext();
    } else if (event.key === "Escape") {
      event.preventDefault();
      props.onClose();
    }
  };

  let status: string | null;
  if (props.disabledReason !== null) status = props.disabledReason;
  else if (props.query === "") status = null;
  else if (props.matchCount === 0) status = t("search.noResults");
  else status = t("search.results", { current: props.currentIndex + 1, total: props.matchCount });

  return (
    <div className="tavrin-search-bar" role="search" data-testid="search-bar">
      <input
        ref={field}
        className="tavrin-input tavrin-search-bar__field"
        value={props.query}
        onChange={(event) => props.onQueryChange(event.target.value)}
        onKeyDown={onKeyDown}
        placeholder={t("search.placeholder")}
        aria-label={t("search.placeholder")}
        disabled={disabled}
      />
      <span className="tavrin-search-bar__status" data-testid="search-status" aria-live="polite">
        {status}
      </span>
      <IconButton
        label={t("search.caseSensitive")}
        aria-pressed={props.caseSensitive}
        disabled={disabled}
        onClick={() => props.onToggleCase(!props.caseSensitive)}
      >
        <CaseSensitive size={16} aria-hidden />
      </IconButton>
      <IconButton
        label={t("search.wholeWord")}
        aria-pressed={props.wholeWord}
        disabled={disabled}
        onClick={() => props.onToggleWholeWord(!props.wholeWord)}
      >
        <WholeWord size={16} aria-hidden />
      </IconButton>
      <IconButton
        label={t("search.previous")}
        disabled={disabled || props.matchCount === 0}
        onClick={props.onPrev}
      >
        <ChevronUp size={16} aria-hidden />
      </IconButton>
      <IconButton
        label={t("search.next")}
        disabled={disabled || props.matchCount === 0}
        onClick={props.onNext}
      >
        <ChevronDown size={16} aria-hidden />
      </IconButton>
      <IconButton label={t("search.close")} onClick={props.onClose}>
        <X size={16} aria-hidden />
      </IconButton>
    </div>
  );
}
