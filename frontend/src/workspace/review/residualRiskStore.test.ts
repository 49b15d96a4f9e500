import { afterEach, expect, it, vi } from "vitest";
import { TOUR_DEMO_DOCUMENT_ID } from "../../domain/demoDocument";
import { fakeFetch, jsonResponse } from "../../test/fakeFetch";
import { useResidualRiskStore } from "./residualRiskStore";

afterEach(() => {
  useResidualRiskStore.setState({ advisory: null, documentId: null, dismissed: new Set() });
  vi.unstubAllGlobals();
});

it("asks the backend nothing about the guided tour's demo letter, and drops an older answer", async () => {
  let answer: (response: Response) => void = () => {};
  const { fetch, requests } = fakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
  vi.stubGlobal("fetch", fetch);
  const mine = useResidualRiskStore.getState().load("mine");
  await useResidualRiskStore.getState().load(TOUR_DEMO_DOCUMENT_ID);
  answer(jsonResponse({ flagged: true }));
  await mine;
  expect(requests.map((r) => r.url)).toEqual(["/api/documents/mine/residual-risk"]);
  expect(useResidualRiskStore.getState()).toMatchObject({ advisory: null, documentId: TOUR_DEMO_DOCUMENT_ID });
});
