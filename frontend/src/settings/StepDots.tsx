/** A row of dots, one a step, the current one filled. */
export function StepDots({ count, current }: { count: number; current: number }) {
  return (
    <div className="tavrin-step-dots" aria-hidden data-testid="step-dots">
      {Array.from({ length: count }, (_, index) => (
        <span key={index} className="tavrin-step-dots__dot" data-current={index === current ? "true" : "false"} />
      ))}
    </div>
  );
}
