import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { DIVIDER_START, playDividerSweep } from "./dividerSweep";

export interface PaperComparisonProps {
  beforeSrc: string;
  afterSrc: string;
  beforeLabel: string;
  afterLabel: string;
  /** The slider's accessible name. */
  handleLabel: string;
  /** The largest height of the picture, as a CSS length. */
  maxHeight: string;
  /** Play one sweep of the divider when first shown. */
  autoSweep?: boolean;
}

const KEY_STEP = 5;
const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

/**
 * Two pictures of one page over each other, the earlier state left of a
 * divider that the pointer or the arrow keys move.
 */
export function PaperComparison({
  beforeSrc,
  afterSrc,
  beforeLabel,
  afterLabel,
  handleLabel,
  maxHeight,
  autoSweep = false,
}: PaperComparisonProps) {
  const frame = useRef<HTMLDivElement>(null);
  const userMoved = useRef(false);
  const [position, setPosition] = useState(DIVIDER_START);

  useEffect(() => {
    if (!autoSweep) return;
    return playDividerSweep(setPosition, () => userMoved.current);
  }, [autoSweep]);

  const followPointer = (clientX: number) => {
    const rect = frame.current?.getBoundingClientRect();
    if (!rect || rect.width === 0) return;
    setPosition(clampPercent(((clientX - rect.left) / rect.width) * 100));
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    userMoved.current = true;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    followPointer(event.clientX);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (event.buttons !== 0) followPointer(event.clientX);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    // Kept here, so the tour does not change step.
    event.preventDefault();
    event.stopPropagation();
    userMoved.current = true;
    const delta = event.key === "ArrowLeft" ? -KEY_STEP : KEY_STEP;
    setPosition((current) => clampPercent(current + delta));
  };

  return (
    <div
      ref={frame}
      className="tour-paper-frame"
      role="slider"
      aria-label={handleLabel}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(position)}
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onKeyDown={onKeyDown}
    >
      <img className="tour-paper-frame__after" src={afterSrc} alt={afterLabel} draggable={false} style={{ maxHeight }} />
      <img
        className="tour-paper-frame__before"
        src={beforeSrc}
        alt={beforeLabel}
        draggable={false}
        style={{ clipPath: `inset(0 ${100 - position}% 0 0)` }}
      />
      <div className="tour-paper-frame__divider" aria-hidden="true" style={{ left: `calc(${position}% - 1px)` }} />
      <div className="tour-paper-frame__handle" aria-hidden="true" style={{ left: `calc(${position}% - 12px)` }}>
        <ChevronLeft size={12} />
        <ChevronRight size={12} />
      </div>
      <span className="tour-paper-frame__label tour-paper-frame__label--before">{beforeLabel}</span>
      <span className="tour-paper-frame__label tour-paper-frame__label--after">{afterLabel}</span>
    </div>
  );
}
