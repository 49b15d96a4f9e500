import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactElement, ReactNode } from "react";
import { usePopupLayer } from "../../ui/popupLayer";

/** A hover and focus hint beside its one child element. */
export function Tip({ content, children }: { content: ReactNode; children: ReactElement }) {
  const layer = usePopupLayer();
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal container={layer}>
        <Tooltip.Content className="tavrin-tooltip tavrin-review-tip" sideOffset={4}>
          {content}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
