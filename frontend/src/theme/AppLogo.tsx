interface AppLogoProps {
  /** Sets the drawing's size; the caller decides it. */
  className?: string;
}

const TEXT_LINE = { fill: "#c7d2fe", fillOpacity: 0.6, rx: 1 } as const;
const PLACEHOLDER_MARK = { fill: "#10b981", rx: 1 } as const;

/** The product mark: a page whose personal data has become placeholders. */
export function AppLogo({ className }: AppLogoProps) {
  return (
    <svg className={className} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <rect x={0} y={0} width={32} height={32} rx={7} fill="#4f46e5" />
      <rect x={8} y={5} width={16} height={22} rx={2.5} fill="#ffffff" />
      <rect x={11} y={9} width={10} height={2} {...TEXT_LINE} />
      <rect x={11} y={13.5} width={3.5} height={2} {...TEXT_LINE} />
      <rect x={15.5} y={13} width={5} height={3} {...PLACEHOLDER_MARK} />
      <rect x={11} y={18} width={7.5} height={2} {...TEXT_LINE} />
      <rect x={11} y={22.5} width={2.5} height={2} {...TEXT_LINE} />
      <rect x={14.5} y={22} width={5.5} height={3} {...PLACEHOLDER_MARK} />
    </svg>
  );
}
