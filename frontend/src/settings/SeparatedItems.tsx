import { Children, Fragment, type ReactNode } from "react";

/** The items given (those not left out with false or null), a horizontal separator between each two. */
export function SeparatedItems({ children }: { children: ReactNode }) {
  return Children.toArray(children).map((item, index) => (
    <Fragment key={index}>
      {index > 0 && <hr className="tavrin-settings__separator" />}
      {item}
    </Fragment>
  ));
}
