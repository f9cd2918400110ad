// What a row of the side-by-side comparison is.
export const SAME = 0;
export const CHANGE = 1;
export const DEL = 2;
export const ADD = 3;
